#!/bin/sh
# The USB instrument in korvamon-sim's umockdev bed, reached through the program's real libusb
# code. Mode cli: korvamon-cli identify --usb. Mode replug: korvamon --script connects over USB
# (the interface of a first start), the instrument is unplugged (the title goes plain, nothing
# is said) and plugged in again (the program connects on its own: the title names it again).
# Mode online: korvamon-cli online --usb records the polled "S" stream for 2 s at 20 ms.
# Mode fast: the same at 1 ms, carried by the stream thread from the bulk endpoint.
# Mode readout: korvamon-cli readout --usb --all gives the files the same series read over RS232
# (korvamon-sim --pty) give.
# Mode devicelist: two instruments; korvamon --script lists them in "Device list" and chooses the
# second, which is then identified.
# Mode onlinegui: "Online Mode" of korvamon --script at 1 ms on three channels, carried by the
# stream thread; "Finish" ends it and the series holds every row from the first on.
# Skips (77) where umockdev cannot run.
# usage: usb_e2e.sh SIM PROGRAM DATA_DIR cli|online|fast|readout|replug|devicelist|onlinegui [CLI]
set -u
sim=$1
program=$2
cli=${5:-}  # onlinegui: korvamon-cli, to read the series back
data=$3
mode=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/config"
export KORVAMON_CONFIG_DIR="$work/config" KORVAMON_DATA_DIR="$data" QT_QPA_PLATFORM=offscreen

# Where the bed cannot work at all the test says so instead of failing.
if ! "$sim" --usb -- true >"$work/probe" 2>&1; then
  echo "SKIP: korvamon-sim --usb cannot run here:"; cat "$work/probe"; exit 77
fi

if [ "$mode" = cli ]; then
  "$sim" --usb -- "$program" identify --usb >"$work/out" 2>"$work/err"
  status=$?
  [ $status -eq 0 ] || { echo "identify ended with $status:"; cat "$work/out" "$work/err"; exit 1; }
  grep -q '^Name: *Stativa 43$' "$work/out" || { cat "$work/out"; exit 1; }
  grep -q '^Serial number: *123456$' "$work/out" || { cat "$work/out"; exit 1; }
  grep -q '(USB)$' "$work/out" || { cat "$work/out"; exit 1; }
  echo "ok"
  exit 0
fi

if [ "$mode" = online ]; then
  "$sim" --usb -- "$program" online --usb --channels 1,2,3 --factor 20 --seconds 2 -o "$work/USB.MWF" \
    >"$work/out" 2>"$work/err"
  status=$?
  [ $status -eq 0 ] || { echo "online ended with $status:"; cat "$work/out" "$work/err"; exit 1; }
  "$program" dump "$work/USB.MWF" >"$work/rows" 2>&1 || { cat "$work/rows"; exit 1; }
  # 2 s at 20 ms: 101 rows; row k of the simulated stream holds k mod 100, + 0.25, + 0.5.
  [ "$(wc -l <"$work/rows")" -eq 101 ] || { echo "rows:"; cat "$work/rows" "$work/err"; exit 1; }
  awk -F '\t' '{ k = (NR - 1) % 100; if ($1 != k || $2 != k + 0.25 || $3 != k + 0.5) { print "row " NR ": " $0; bad = 1 } }
       END { exit bad }' "$work/rows" || exit 1
  echo "ok"
  exit 0
fi

if [ "$mode" = readout ]; then
  mkdir -p "$work/usb" "$work/rs232"
  "$sim" --usb -- "$program" readout --usb --all -o "$work/usb" >"$work/out" 2>"$work/err" ||
    { echo "readout over USB failed:"; cat "$work/out" "$work/err"; exit 1; }
  "$sim" --pty --family stativa43 --exit-after 60 >"$work/where" 2>"$work/sim.log" &
  simpid=$!
  i=0
  while [ ! -s "$work/where" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
  "$program" readout --rs232 "$(head -n 1 "$work/where")" --all -o "$work/rs232" >"$work/out" 2>"$work/err"
  status=$?
  kill $simpid 2>/dev/null; wait $simpid 2>/dev/null
  [ $status -eq 0 ] || { echo "readout over RS232 failed:"; cat "$work/out" "$work/err"; exit 1; }
  n=0
  for f in "$work/rs232"/*.MWF; do
    name=$(basename "$f")
    [ -f "$work/usb/$name" ] || { echo "no $name over USB"; ls "$work/usb"; exit 1; }
    "$program" dump "$f" >"$work/a" && "$program" dump "$work/usb/$name" >"$work/b" || exit 1
    cmp -s "$work/a" "$work/b" || { echo "$name differs"; diff "$work/a" "$work/b" | head -30; exit 1; }
    n=$((n + 1))
  done
  [ $n -ge 2 ] || { echo "only $n series"; exit 1; }
  echo "ok"
  exit 0
fi

if [ "$mode" = fast ]; then
  "$sim" --usb --family stativa43-fast -- "$program" online --usb --channels 1,2,3 --factor 1 --seconds 2 \
    -o "$work/FAST.MWF" >"$work/out" 2>"$work/err"
  status=$?
  [ $status -eq 0 ] || { echo "online ended with $status:"; cat "$work/out" "$work/err"; exit 1; }
  "$program" dump "$work/FAST.MWF" >"$work/rows" 2>&1 || { cat "$work/rows"; exit 1; }
  # 2 s at 1 ms: 2001 rows; row k of the simulated fast stream holds k + channel / 16.
  [ "$(wc -l <"$work/rows")" -eq 2001 ] || { echo "rows: $(wc -l <"$work/rows")"; cat "$work/err"; exit 1; }
  awk -F '\t' '{ k = NR - 1; if ($1 != k || $2 != k + 0.0625 || $3 != k + 0.125) { print "row " NR ": " $0; bad = 1 } }
       END { exit bad }' "$work/rows" || exit 1
  echo "ok"
  exit 0
fi

title='KORVAmon - verbunden mit Meßgerät Stativa 43 Version 2.3A  (USB)'
if [ "$mode" = onlinegui ]; then
  cat >"$work/journey" <<JOURNEY
command 32771
on-dialog 234 check 19100; check 19101; check 19102; set 1843 "1"; set 1845 "1"; press 1
on-file "$work/USBFAST.MWF"
on-dialog 185 press 1
command 32778
wait 3000
screenshot frame "KORVAmon - Online-Modus" "$work/online.png"
command 32841
command 32776
quit
JOURNEY
  (cd "$work" && "$sim" --usb --family stativa43-fast -- "$program" --script "$work/journey") >"$work/out" 2>&1
  status=$?
  [ $status -eq 0 ] || { echo "korvamon --script ended with $status:"; cat "$work/out"; exit 1; }
  grep -q '^message ' "$work/out" && { echo "a message was shown:"; cat "$work/out"; exit 1; }
  [ -f "$work/USBFAST.MWF" ] || { echo "no series:"; ls "$work"; cat "$work/out"; exit 1; }
  "$cli" dump "$work/USBFAST.MWF" >"$work/rows" 2>&1 || { cat "$work/rows"; exit 1; }
  rows=$(wc -l <"$work/rows")
  [ "$rows" -ge 500 ] || { echo "only $rows rows"; cat "$work/out"; exit 1; }
  awk -F '\t' '{ k = NR - 1; if ($1 != k || $2 != k + 0.0625 || $3 != k + 0.125) { print "row " NR ": " $0; bad = 1 } }
       END { exit bad }' "$work/rows" || exit 1
  echo "ok ($rows rows)"
  exit 0
fi

if [ "$mode" = devicelist ]; then
  cat >"$work/journey" <<JOURNEY
command 32771
on-dialog 224 select 2440 1; press 2441
command 32870
screenshot frame "$title" "$work/chosen.png"
quit
JOURNEY
  "$sim" --usb --count 2 -- "$program" --script "$work/journey" >"$work/out" 2>&1
  status=$?
  [ $status -eq 0 ] || { echo "korvamon --script ended with $status:"; cat "$work/out"; exit 1; }
  grep -q '^message ' "$work/out" && { echo "a message was shown:"; cat "$work/out"; exit 1; }
  # The second instrument: identified for its list line and again once chosen.
  grep -q 'korvamon-sim: instrument 2: .* 2 identifications' "$work/out" || { cat "$work/out"; exit 1; }
  echo "ok"
  exit 0
fi
[ "$mode" = replug ] || { echo "unknown mode $mode"; exit 2; }
cat >"$work/journey" <<JOURNEY
command 32771
screenshot frame "$title" "$work/connected.png"
wait 1800
screenshot frame "KORVAmon" "$work/unplugged.png"
wait 4000
screenshot frame "$title" "$work/reconnected.png"
quit
JOURNEY
"$sim" --usb --replug -- "$program" --script "$work/journey" >"$work/out" 2>&1
status=$?
if [ $status -ne 0 ]; then
  echo "korvamon --script ended with $status:"; cat "$work/out"; exit 1
fi
grep -q '^message ' "$work/out" && { echo "a plug event said something:"; cat "$work/out"; exit 1; }
grep -q 'korvamon-sim: unplugged' "$work/out" || { echo "never unplugged"; cat "$work/out"; exit 1; }
grep -q 'korvamon-sim: .* [2-9] identifications' "$work/out" || { echo "not identified again"; cat "$work/out"; exit 1; }
echo "ok"
