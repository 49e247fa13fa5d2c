#!/bin/sh
# End to end: korvamon-cli online records the stream of korvamon-sim through the real termios
# and socket code: a run of whole minutes the instrument ends, a span of seconds the program
# ends, a run ended by SIGTERM, one killed with SIGKILL, and one whose disk is full.
# usage: online_e2e.sh SIM CLI IO_FAULTS pty|tcp|seconds|term|kill|full
set -u
sim=$1
cli=$2
faults=$3
mode=$4
. "$(dirname "$0")/sim_common.sh"

expect() {  # expect TEXT FILE
  grep -q -- "$1" "$2" || { echo "expected '$1' in:"; cat "$2"; exit 1; }
}
# Every row of FILE equal to the simulator's stream values of the channel positions given
# (0-based), row after row from the first.
values() {  # values FILE POSITIONS...
  f=$1
  shift
  "$cli" dump "$f" | awk -v positions="$*" '
    BEGIN { n = split(positions, pos, " ") }
    {
      row = NR - 1
      for (i = 1; i <= n; i++) {
        p = pos[i]
        d = ((p + 1) * 1234 + row * 37) % 9000
        want = d / 100
        if ((row + p) % 7 == 3 && d != 0) want = -want
        if ($i - want > 0.001 || want - $i > 0.001) { print "row " row " channel " i ": " $i " not " want; exit 1 }
      }
    }
    END { print NR }'
}

cd "$work"
case $mode in
  pty)
    # One minute of 100 ms rows of four channels: 601 rows, the instrument stops by itself.
    sim_exit_after=120
    start_sim --pty --family stativa27-online
    "$cli" online --rs232 "$where" --channels 1,2,4,6 --factor 10 --minutes 1 -o "$work/RUN.MWF" >out 2>err ||
      { cat out err; exit 1; }
    expect 'RUN.MWF  601 scans' out
    expect 'rows per second' err
    "$cli" info RUN.MWF >hdr
    expect 'Scans: *601' hdr
    expect 'Scan interval:  100 ms' hdr
    [ "$(values RUN.MWF 0 1 3 5 | tail -n 1)" = 601 ] || { values RUN.MWF 0 1 3 5; exit 1; }
    iconv -f UTF-16 -t UTF-8 RUN.MWI | tr -d '\r' >mwi
    expect 'Online' mwi
    ;;
  tcp)
    start_sim --tcp 0 --family stativa43 --password 'pass word'
    printf 'pass word\n' >pw
    "$cli" online --tcp "$where" --password-file pw --channels 3,15 --factor 100 --seconds 5 -o "$work/NET.MWF" \
      >out 2>err || { cat out err; exit 1; }
    expect 'NET.MWF  51 scans' out
    [ "$(values NET.MWF 2 14 | tail -n 1)" = 51 ] || { values NET.MWF 2 14; exit 1; }
    "$cli" info NET.MWF >hdr
    expect 'Scans: *51' hdr
    ;;
  seconds)
    # 9 s are no whole minutes: the instrument is told 0 rows and the program stops at 91.
    start_sim --pty --family stativa27-online
    "$cli" online --rs232 "$where" --channels 2 --factor 10 --seconds 9 -o "$work/S.MWF" >out 2>err ||
      { cat out err; exit 1; }
    expect 'S.MWF  91 scans' out
    [ "$(values S.MWF 1 | tail -n 1)" = 91 ] || exit 1
    if "$cli" online --rs232 "$where" --channels 7 --seconds 9 -o "$work/X.MWF" >out 2>err; then
      echo "channel 7 of 6 was accepted"; exit 1
    fi
    expect 'error 137' err
    ;;
  term)
    # SIGTERM and SIGINT: the stream is stopped and the header finished with the rows so far.
    start_sim --pty --family stativa27-online
    for signal in TERM INT; do
      rm -f T.MWF T.MWI
      "$cli" online --rs232 "$where" --factor 5 --minutes 10 -o "$work/T.MWF" >out 2>err &
      pid=$!
      sleep 4
      kill -$signal $pid
      wait $pid || { echo "the run ended by SIG$signal failed"; cat out err; exit 1; }
      rows=$(sed -n 's/.*T.MWF  \([0-9]*\) scans$/\1/p' out)
      [ -n "$rows" ] && [ "$rows" -gt 20 ] || { echo "too few rows:"; cat out err; exit 1; }
      "$cli" info T.MWF >hdr
      expect "Scans: *$rows\$" hdr
      [ -s T.MWI ] || { echo "no information file after SIG$signal"; exit 1; }
      [ "$(values T.MWF 0 1 2 3 4 5 | tail -n 1)" = "$rows" ] || exit 1
    done
    stop_sim
    # The instrument was told "B": its stream stands still.
    expect 'korvamon-sim: 2 online streams started, the stream stopped' "$work/sim.log"
    ;;
  kill)
    # SIGKILL after 10 s: the file reads to its end, with every row the run had made durable.
    start_sim --pty --family stativa27-online
    "$cli" online --rs232 "$where" --channels 1,3 --factor 10 --minutes 5 -o "$work/K.MWF" >out 2>err &
    pid=$!
    sleep 10
    kill -KILL $pid
    wait $pid 2>/dev/null
    durable=$(tr '\r' '\n' <err | sed -n 's/.* rows, \([0-9]*\) on disk.*/\1/p' | tail -n 1)
    [ -n "$durable" ] && [ "$durable" -gt 0 ] || { echo "no progress was reported:"; cat err; exit 1; }
    "$cli" info K.MWF >hdr
    expect 'Scans: *0 (to the end of the file)' hdr
    got=$(values K.MWF 0 2 | tail -n 1)
    [ "$got" -ge "$durable" ] 2>/dev/null || { echo "$got rows read, $durable were on disk"; values K.MWF 0 2; exit 1; }
    ;;
  full)
    # The disk is full after 4000 bytes: the run ends with its message, the rows before are kept.
    start_sim --pty --family stativa27-online
    mkdir disk
    if env ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD="$faults" KORVAMON_IO_FAULT=full:4000 \
      KORVAMON_IO_FAULT_DIR="$work/disk" "$cli" online --rs232 "$where" --channels 1,2 --factor 5 --minutes 2 \
      -o "$work/disk/FULL.MWF" >out 2>err; then
      echo "a run into a full disk succeeded"; cat out err; exit 1
    fi
    expect 'error 144' err
    rows=$(values disk/FULL.MWF 0 1 | tail -n 1)
    [ "$rows" -gt 100 ] && [ "$rows" -lt 600 ] || { echo "$rows rows kept"; exit 1; }
    "$cli" info disk/FULL.MWF >hdr
    expect 'Scans: *0 (to the end of the file)' hdr
    ;;
  *)
    echo "unknown mode $mode"; exit 2
    ;;
esac
