#!/bin/sh
# "Display reading" through the Qt shell on an RS485 bus served by korvamon-sim on a pty: two
# Parivo instruments, every channel of both chosen, the display window with their values; then
# the bus falls silent and the cells turn to OFFL.
# usage: gui_display_e2e.sh SIM KORVAMON DATA_DIR
set -u
sim=$1
gui=$2
data=$3
. "$(dirname "$0")/sim_common.sh"
mkdir -p "$work/config"
# The scan takes about a dozen frames; the instrument goes deaf a few value requests later.
start_sim --pty --rs485 2,5 --silent-after 24
printf '[PORTS]\nCOM1 = %s\n' "$where" >"$work/config/KORVAmon_ports.ini"
cat >"$work/journey" <<JOURNEY
on-dialog 144 check 1748; press 1
command 32877
on-dialog 130 check 1001; check 2004; set 1015 "5"; check 1020; press 1
command 32788
command 32771
on-dialog 229 expect 0 "Select channels for display reading"; expect 3883 "p1"; expect 3892 "p2"; expect 3893 "t2"; check 3826; check 3832; press 2
command 32817
on-dialog 229 check 3822; check 3831; press 1
command 32817
wait 1500
screenshot frame "KORVAmon - Display reading" "$work/values.png"
wait 6000
screenshot frame "KORVAmon - Display reading" "$work/offline.png"
command 32866
quit
JOURNEY
QT_QPA_PLATFORM=offscreen KORVAMON_CONFIG_DIR="$work/config" KORVAMON_DATA_DIR="$data" \
  "$gui" --script "$work/journey" >"$work/out" 2>&1
status=$?
if [ $status -ne 0 ]; then
  echo "korvamon --script ended with $status:"; cat "$work/out"; cat "$work/sim.log"; exit 1
fi
stop_sim
for f in values.png offline.png; do
  [ -s "$work/$f" ] || { echo "$f was not written"; cat "$work/out"; exit 1; }
done
# The silent bus changed the picture: the values gave way to OFFL.
cmp -s "$work/values.png" "$work/offline.png" && { echo "the display did not change when the bus fell silent"; exit 1; }
[ -n "${KEEP_SHOTS:-}" ] && cp "$work/values.png" "$work/offline.png" "$KEEP_SHOTS/"
echo "ok"
