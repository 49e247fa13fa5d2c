#!/bin/sh
# End to end: korvamon-sim serves an instrument on a pseudo-terminal or a loopback TCP port,
# and korvamon-cli identify talks to it through the real termios and socket code.
# usage: identify_e2e.sh SIM CLI pty|modem|tcp|rs485|nak|unidentified|rs485-mute
set -u
sim=$1
cli=$2
mode=$3
. "$(dirname "$0")/sim_common.sh"

expect() {  # expect TEXT FILE
  grep -q -- "$1" "$2" || { echo "expected '$1' in:"; cat "$2"; exit 1; }
}

case $mode in
  pty)
    start_sim --pty --family stativa43
    "$cli" identify --rs232 "$where" --baud 38400 --json >"$work/out" || { cat "$work/out"; exit 1; }
    expect '"name":"Stativa 43"' "$work/out"
    expect '"serial":123456' "$work/out"
    expect '"owner":"Korva Test Laboratory"' "$work/out"
    ;;
  modem)
    start_sim --pty --modem --family stativa41
    "$cli" identify --rs232 "$where" --modem --connect-string ATDT4711 --json >"$work/out" ||
      { cat "$work/out"; cat "$work/sim.log"; exit 1; }
    expect '"name":"Stativa 41"' "$work/out"
    expect '"serial":4141' "$work/out"
    stop_sim
    expect 'modem: ATDT4711' "$work/sim.log"
    expect 'modem: ATH' "$work/sim.log"
    ;;
  tcp)
    start_sim --tcp 0 --family stativa27 --password 'pass word'
    printf 'pass word\n' >"$work/pw"
    "$cli" identify --tcp "$where" --password-file "$work/pw" >"$work/out" || { cat "$work/out"; exit 1; }
    expect 'Stativa 27' "$work/out"
    expect 'Version: *2.1' "$work/out"
    expect "(TCP/IP:127.0.0.1)" "$work/out"
    printf 'wrong\n' >"$work/pw"
    if "$cli" identify --tcp "$where" --password-file "$work/pw" >"$work/out" 2>"$work/err"; then
      echo "a wrong password was accepted"; exit 1
    fi
    expect 'error 98' "$work/err"
    stop_sim  # nobody listens on the port any more
    if "$cli" identify --tcp "$where" --password-file "$work/pw" >"$work/out" 2>"$work/err"; then
      echo "a connect to nobody succeeded"; exit 1
    fi
    expect '^error 80: No connection can be made' "$work/err"
    [ "$(grep -c 'No connection can be made to the TCP/IP address' "$work/err")" = 1 ] ||
      { echo "expected the message once:"; cat "$work/err"; exit 1; }
    ;;
  rs485)
    start_sim --pty --rs485 3,7,12
    "$cli" identify --rs485 "$where" --max-address 12 --json >"$work/out" || { cat "$work/out"; exit 1; }
    expect '"address":3' "$work/out"
    expect '"address":12' "$work/out"
    expect '"designation":"p1","occurrence":3' "$work/out"
    ;;
  nak)
    # One command frame in twenty refused: every identification still succeeds by the retry.
    start_sim --pty --family stativa43 --nak-rate 0.05 --seed 3
    for run in 1 2 3 4 5 6 7 8; do
      "$cli" identify --rs232 "$where" --json >"$work/out" || { echo "run $run failed"; cat "$work/out"; exit 1; }
      expect '"serial":123456' "$work/out"
    done
    stop_sim
    expect ' [1-9][0-9]* refused with NAK' "$work/sim.log"
    ;;
  unidentified)
    # It takes every command and answers none: nobody here can choose its type.
    start_sim --pty --family acknowledge-only
    if "$cli" identify --rs232 "$where" >"$work/out" 2>"$work/err"; then
      echo "an instrument without identification was identified"; cat "$work/out"; exit 1
    fi
    expect '^error 5: The command could not be sent' "$work/err"
    [ "$(grep -c 'The command could not be sent to the instrument' "$work/err")" = 1 ] ||
      { echo "expected the message once:"; cat "$work/err"; exit 1; }
    ;;
  rs485-mute)
    # Answers the presence probe, then not the identification.
    start_sim --pty --rs485 3 --mute-identification
    if "$cli" identify --rs485 "$where" --max-address 3 >"$work/out" 2>"$work/err"; then
      echo "a silent bus instrument was identified"; cat "$work/out"; exit 1
    fi
    expect '^error 5: The command could not be sent' "$work/err"
    [ "$(grep -c 'The command could not be sent to the instrument' "$work/err")" = 1 ] ||
      { echo "expected the message once:"; cat "$work/err"; exit 1; }
    ;;
  *)
    echo "unknown mode $mode"; exit 2
    ;;
esac
echo "ok"
