#!/bin/sh
# End to end: korvamon-cli readout against korvamon-sim on a pseudo-terminal or a loopback port,
# through the real termios and socket code: the directory, one series, all series, one over the
# network gateway, a transfer the instrument breaks off, and one over a line that changes or
# loses bytes.
# The Modarel 37 and 39 with their own calibration layouts and two-byte positions.
# usage: readout_e2e.sh SIM CLI list|series|all|tcp|silent|faulty|modarel
set -u
sim=$1
cli=$2
mode=$3
. "$(dirname "$0")/sim_common.sh"

expect() {  # expect TEXT FILE
  grep -q -- "$1" "$2" || { echo "expected '$1' in:"; cat "$2"; exit 1; }
}
info() {  # the information file as UTF-8
  iconv -f UTF-16 -t UTF-8 "$1" | tr -d '\r'
}

cd "$work"
case $mode in
  list)
    start_sim --pty --family stativa27-bcd
    "$cli" readout --rs232 "$where" --list >out || { cat out; exit 1; }
    expect '  1  PUMP-TEST .* 250 scans   3 channels' out
    expect '  3  151226-08:30  15.12.2026  8:30 .* 40 scans   1 channels' out
    [ "$(wc -l <out)" -eq 2 ] || { echo "a free slot was listed"; cat out; exit 1; }
    "$cli" readout --rs232 "$where" --list --json >out || { cat out; exit 1; }
    expect '{"number":1,"name":"PUMP-TEST","date":"","scans":250,"channels":3}' out
    ;;
  series)
    start_sim --pty --family stativa43
    "$cli" readout --rs232 "$where" --series 1 --comment "Site 4, pump 2" >out 2>err || { cat out err; exit 1; }
    expect 'BOILER.MWF  600 scans' out
    expect '600  (100%)' err
    "$cli" info BOILER.MWF >hdr
    expect 'Scans:          600' hdr
    expect 'Comment:        Site 4, pump 2' hdr
    expect 'Scan interval:  250 ms' hdr
    info BOILER.MWI >mwi
    expect 'Channels            :  p1 p2 T3 Q1 D1 dp1 $' mwi
    expect 'Trigger             :  p1>2.5 (10%)' mwi
    expect 'Linearisation                 :  yes  Sensor 7 (PT100)' mwi
    # The first row against the simulator's physical values, within the channels' resolution.
    "$cli" dump BOILER.MWF | head -n 1 | awk '{
      split("2 1.45 60 1.2 0 0.5", want, " "); split("0.001 0.001 0.011 0.1 0 0.002", res, " ")
      for (i = 1; i <= 6; i++) if ($i - want[i] > res[i] || want[i] - $i > res[i]) { print "value " i ": " $i; exit 1 }
    }' || exit 1
    # A name of the user's choosing, and a series that is not there.
    "$cli" readout --rs232 "$where" --series 2 -o "$work/ramp.MWF" >out || { cat out; exit 1; }
    [ -s ramp.MWF ] && [ -s ramp.MWI ] || { echo "ramp.MWF or its information file missing"; exit 1; }
    if "$cli" readout --rs232 "$where" --series 7 >out 2>err; then echo "series 7 was read"; exit 1; fi
    expect 'error 8' err
    ;;
  modarel)
    for family in modarel37 modarel39; do
      start_sim --pty --family $family
      "$cli" readout --rs232 "$where" --series 1 -o "$work/$family.MWF" >out 2>err || { cat out err; exit 1; }
      stop_sim
      [ -s $family.MWI ] || { echo "$family.MWI missing"; exit 1; }
      if [ $family = modarel37 ]; then
        scans=300; want="1.5 18 55"; res="0.0005 0.005 0.05"
      else
        scans=1200; want="250 0"; res="0.005 0.25"
      fi
      "$cli" info $family.MWF >hdr
      expect "Scans: *$scans" hdr
      # The first row against the simulator's physical values, within the channels' resolution.
      "$cli" dump $family.MWF | head -n 1 | awk -v want="$want" -v res="$res" '{
        n = split(want, w, " "); split(res, r, " ")
        for (i = 1; i <= n; i++) if ($i - w[i] > r[i] + 1e-6 || w[i] - $i > r[i] + 1e-6) { print "value " i ": " $i; exit 1 }
      }' || exit 1
    done
    ;;
  all)
    start_sim --pty --family stativa33
    mkdir cards
    "$cli" readout --rs232 "$where" --all -o cards --json >out 2>err || { cat out err; exit 1; }
    expect '"file":"cards/CARD RUN-001.MWF","scans":700,"complete":true' out
    expect '"file":"cards/CARD RUN-002.MWF","scans":30,"complete":true' out
    expect 'SD->DRAM' err
    expect 'empty' err
    [ "$(ls cards | wc -l)" -eq 4 ] || { echo "expected two series and their information files:"; ls cards; exit 1; }
    "$cli" info "cards/CARD RUN-002.MWF" >hdr
    expect 'Comment:        Memory card series, second run' hdr
    ;;
  tcp)
    # Over the network gateway; the series name carries the recording date.
    start_sim --tcp 0 --family stativa27-bcd --password 'pass word'
    printf 'pass word\n' >pw
    "$cli" readout --tcp "$where" --password-file pw --series 3 >out 2>err || { cat out err; exit 1; }
    "$cli" info "151226-08:30.MWF" >hdr
    expect 'Scans:          40' hdr
    expect 'Date:           15.12.2026   8:30' hdr
    expect 'Scan interval:  2000 ms' hdr
    ;;
  silent)
    # The instrument falls silent after a few blocks: error 73, the rows so far are kept.
    start_sim --pty --family stativa27-bcd --silent-after 9
    if "$cli" readout --rs232 "$where" --series 1 >out 2>err; then echo "the broken transfer succeeded"; exit 1; fi
    expect 'error 73' err
    rows=$(sed -n 's/.*PUMP-TEST.MWF  \([0-9]*\) scans  (incomplete)$/\1/p' out)
    [ -n "$rows" ] && [ "$rows" -gt 0 ] && [ "$rows" -lt 250 ] && [ $((rows % 26)) -eq 0 ] ||
      { echo "expected whole blocks of the series:"; cat out; exit 1; }
    "$cli" info PUMP-TEST.MWF >hdr
    expect "Scans:          $rows\$" hdr
    [ "$("$cli" dump PUMP-TEST.MWF | wc -l)" -eq "$rows" ] || { echo "the file does not hold $rows scans"; exit 1; }
    [ -z "$(ls -A | grep '^PUMP-TEST\.MWF\.')" ] || { echo "a temporary file was left"; exit 1; }
    ;;
  faulty)
    # Answers with 1 % and 5 % of their bytes changed or lost: the series comes whole, or the
    # read-out says it stopped and keeps whole blocks that are what the instrument holds.
    start_sim --pty --family stativa27-bcd
    "$cli" readout --rs232 "$where" --series 1 -o "$work/clean.MWF" >out 2>err || { cat out err; exit 1; }
    stop_sim
    "$cli" dump clean.MWF >clean.txt
    for fault in "--corrupt-rate 0.01" "--corrupt-rate 0.05" "--drop-rate 0.01" "--drop-rate 0.05"; do
      # shellcheck disable=SC2086
      start_sim --pty --family stativa27-bcd $fault --seed 7
      rm -f got.MWF got.MWI
      if "$cli" readout --rs232 "$where" --series 1 -o "$work/got.MWF" >out 2>err; then
        "$cli" dump got.MWF >got.txt
        cmp -s got.txt clean.txt || { echo "$fault: a complete read-out with other values"; diff got.txt clean.txt | head; exit 1; }
      else
        grep -q 'error [0-9][0-9]*: ' err || { echo "$fault: a failure without its message:"; cat err; exit 1; }
        if [ -e got.MWF ]; then
          grep -q '(incomplete)$' out || { echo "$fault: a partial file not said to be one:"; cat out; exit 1; }
          "$cli" dump got.MWF >got.txt
          rows=$(wc -l <got.txt)
          head -n "$rows" clean.txt | cmp -s - got.txt || { echo "$fault: the rows kept differ"; exit 1; }
        fi
      fi
      echo "$fault: $(tail -n 1 out) $(grep -o "error [0-9]*" err | tail -n 1)"
      stop_sim
    done
    ;;
  *)
    echo "unknown mode $mode"; exit 2
    ;;
esac
echo "ok"
