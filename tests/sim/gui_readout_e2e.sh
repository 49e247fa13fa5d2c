#!/bin/sh
# End to end through the Qt shell: korvamon --script connects to korvamon-sim on a
# pseudo-terminal, reads a series out with "Read memory" (choice 181, transfer 182 with the
# program's own name field, series information 185), and gives the same file as korvamon-cli
# readout of the same series. A second journey takes the name from the desktop's save dialog.
# usage: gui_readout_e2e.sh SIM KORVAMON CLI DATA_DIR
set -u
sim=$1
gui=$2
cli=$3
data=$4
. "$(dirname "$0")/sim_common.sh"
mkdir -p "$work/config" "$work/gui" "$work/cli"

start_sim --pty --family stativa27-bcd
printf '[PORTS]\nCOM1 = %s\n' "$where" >"$work/config/KORVAmon_ports.ini"
cat >"$work/journey" <<JOURNEY
on-dialog 130 check 1000; check 2004; check 1020; check 1558; press 1
command 32788
command 32771
on-dialog 181 select 1816 0; press 1
on-dialog 182 set 1827 "PUMP-TEST"; press 1
on-dialog 185 press 1
command 32775
screenshot "$work/after.png"
quit
JOURNEY

(cd "$work/gui" && QT_QPA_PLATFORM=offscreen KORVAMON_CONFIG_DIR="$work/config" KORVAMON_DATA_DIR="$data" \
  "$gui" --script "$work/journey" >"$work/out" 2>&1)
status=$?
if [ $status -ne 0 ]; then
  echo "korvamon --script ended with $status:"; cat "$work/out"; cat "$work/sim.log"; exit 1
fi
[ -s "$work/gui/PUMP-TEST.MWF" ] && [ -s "$work/gui/PUMP-TEST.MWI" ] ||
  { echo "no file from the journey:"; ls -la "$work/gui"; cat "$work/out"; exit 1; }

(cd "$work/cli" && KORVAMON_DATA_DIR="$data" "$cli" readout --rs232 "$where" --series 1 >"$work/cli.out" 2>&1) ||
  { cat "$work/cli.out"; exit 1; }
# The same bytes after the recording date (offsets 10..15 hold the minute of the transfer).
cmp -i 16 "$work/gui/PUMP-TEST.MWF" "$work/cli/PUMP-TEST.MWF" ||
  { echo "the journey and korvamon-cli wrote different files"; exit 1; }
cmp -n 10 "$work/gui/PUMP-TEST.MWF" "$work/cli/PUMP-TEST.MWF" || { echo "the headers differ before the date"; exit 1; }

# With the desktop's file dialogs the save dialog names the file; no series information is asked.
cat >"$work/journey2" <<JOURNEY
on-dialog 130 check 1000; check 2004; check 1020; check 1559; press 1
command 32788
command 32771
on-dialog 181 select 1816 2; press 1
on-dialog 182 press 9
on-file "$work/gui/dated.MWF"
command 32775
quit
JOURNEY
(cd "$work/gui" && QT_QPA_PLATFORM=offscreen KORVAMON_CONFIG_DIR="$work/config" KORVAMON_DATA_DIR="$data" \
  "$gui" --script "$work/journey2" >"$work/out2" 2>&1) || { cat "$work/out2"; exit 1; }
"$cli" info "$work/gui/dated.MWF" >"$work/info2"
grep -q 'Scans:          40' "$work/info2" && grep -q 'Date:           15.12.2026   8:30' "$work/info2" ||
  { echo "the dated series was not read:"; cat "$work/info2" "$work/out2"; exit 1; }
# "Show dat file information" on the information file the journey wrote.
cat >"$work/journey3" <<JOURNEY
on-file "$work/gui/PUMP-TEST.MWI"
on-dialog 186 press 1
command 32797
quit
JOURNEY
QT_QPA_PLATFORM=offscreen KORVAMON_CONFIG_DIR="$work/config" KORVAMON_DATA_DIR="$data" \
  "$gui" --script "$work/journey3" >"$work/out3" 2>&1 || { cat "$work/out3"; exit 1; }
echo "ok"
