#!/bin/sh
# End to end through the Qt shell: korvamon --script sets the link in the options dialog,
# connects to korvamon-sim ("Disconnect" is enabled only for a connected instrument) and
# disconnects again.
# usage: gui_e2e.sh SIM KORVAMON DATA_DIR pty|tcp
set -u
sim=$1
gui=$2
data=$3
mode=$4
work=$(mktemp -d)
simpid=
cleanup() {
  [ -n "$simpid" ] && kill "$simpid" 2>/dev/null && wait "$simpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -p "$work/config"

if [ "$mode" = pty ]; then
  "$sim" --pty --family stativa27 --exit-after 60 >"$work/where" 2>"$work/sim.log" &
else
  "$sim" --tcp 0 --family stativa43 --password secret --exit-after 60 >"$work/where" 2>"$work/sim.log" &
fi
simpid=$!
i=0
while [ ! -s "$work/where" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
where=$(head -n 1 "$work/where")
[ -n "$where" ] || { echo "korvamon-sim did not start"; exit 1; }

if [ "$mode" = pty ]; then
  printf '[PORTS]\nCOM1 = %s\n' "$where" >"$work/config/KORVAmon_ports.ini"
  link='check 1000; check 2004'
else
  KORVAMON_TCP_PORT=${where#*:}
  export KORVAMON_TCP_PORT
  link='check 1003; set 1016 "127.0.0.1"; set 1023 "secret"'
fi
cat >"$work/journey" <<JOURNEY
on-dialog 130 $link; check 1020; press 1
command 32788
command 32771
command 32776
quit
JOURNEY

QT_QPA_PLATFORM=offscreen KORVAMON_CONFIG_DIR="$work/config" KORVAMON_DATA_DIR="$data" \
  "$gui" --script "$work/journey" >"$work/out" 2>&1
status=$?
if [ $status -ne 0 ]; then
  echo "korvamon --script ended with $status:"; cat "$work/out"; cat "$work/sim.log"; exit 1
fi
kill "$simpid"; wait "$simpid" 2>/dev/null; simpid=
grep -q ' [1-9][0-9]* command frames' "$work/sim.log" || { echo "the instrument heard nothing"; cat "$work/sim.log"; exit 1; }
echo "ok"
