#!/bin/sh
# The device commands through the Qt shell against two Parivo instruments of korvamon-sim on an
# RS485 bus (first-start language: German): "Device parameter" picks the second instrument,
# "Config. RS485" defines address 1 and writes KORVAmon_konf.sys, "Linearisation" writes
# channel 2 of the first instrument, and a second "Linearisation" reads it back from it.
# usage: gui_device_config_e2e.sh SIM KORVAMON DATA_DIR
set -u
sim=$1
gui=$2
data=$3
. "$(dirname "$0")/sim_common.sh"
mkdir -p "$work/config"

start_sim --pty --rs485 1,2
printf '[PORTS]\nCOM1 = %s\n' "$where" >"$work/config/KORVAmon_ports.ini"
cat >"$work/journey" <<JOURNEY
on-dialog 130 check 1001; check 2004; set 1015 "2"; check 1020; press 1
command 32788
command 32771
screenshot frame "KORVAmon - verbunden mit Meßgerät Parivo Version 1.2  (RS485-COM1   Meßgeräte: 2  Kanäle: 4)" "$work/connected.png"
on-dialog 174 expect 2429 "RS485"; expect 2407 "Parivo"; select 2405 1; expect 2413 "1.2"; expect 2417 "2"; press 1
command 32816
on-dialog 203 expect 2460 "01"; press 2460; expect 2500 "P Pumpe (bar)"; expect 2501 "T Vorlauf"; press 1
on-dialog 204 set 2606 "P"; set 2609 "Pumpe"; select 2612 1; set 2607 "T"; set 2610 "Vorlauf"; press 1
command 32818
on-dialog 219 expect 2621 "Kanal1  (p1  bar)"; expect 2631 "1.100"; expect 2627 "Ist"; check 2622; expect 2630 "0.000"; set 2630 "2.5"; set 2631 "25"; press 2655; press 2657
command 32867
on-dialog 219 check 2622; expect 2630 "2.500"; expect 2631 "25.000"; press 2657
command 32867
quit
JOURNEY

QT_QPA_PLATFORM=offscreen KORVAMON_CONFIG_DIR="$work/config" KORVAMON_DATA_DIR="$data" \
  "$gui" --script "$work/journey" >"$work/out" 2>&1
status=$?
if [ $status -ne 0 ]; then
  echo "korvamon --script ended with $status:"; cat "$work/out"; cat "$work/sim.log"; exit 1
fi
if grep -q '^message ' "$work/out"; then echo "unexpected message:"; cat "$work/out"; exit 1; fi
conf="$work/config/KORVAmon_konf.sys"
[ -f "$conf" ] || { echo "KORVAmon_konf.sys was not written"; ls -la "$work/config"; exit 1; }
[ "$(wc -c <"$conf")" -eq 5022 ] || { echo "KORVAmon_konf.sys has $(wc -c <"$conf") bytes"; exit 1; }
tr -d '\000' <"$conf" | grep -q 'Pumpe' || { echo "the name is not in KORVAmon_konf.sys"; exit 1; }
ls "$work/config" | grep -q '\.tmp\|~' && { echo "a temporary file was left:"; ls -la "$work/config"; exit 1; }
stop_sim
echo "ok"
