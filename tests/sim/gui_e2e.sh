#!/bin/sh
# End to end through the Qt shell: korvamon --script sets the link in the options dialog,
# connects to korvamon-sim, finds the main window by its title naming the device (first-start
# language: German), disconnects ("Disconnect" is enabled only while connected) and finds the
# plain title again. In mode refused nobody listens on the gateway's port: the connect shows
# message 80 once and the title stays plain.
# usage: gui_e2e.sh SIM KORVAMON DATA_DIR pty|tcp|refused
set -u
sim=$1
gui=$2
data=$3
mode=$4
. "$(dirname "$0")/sim_common.sh"
mkdir -p "$work/config"

if [ "$mode" = pty ]; then
  start_sim --pty --family stativa27
  printf '[PORTS]\nCOM1 = %s\n' "$where" >"$work/config/KORVAmon_ports.ini"
  link='check 1000; check 2004'
  title='KORVAmon - verbunden mit Meßgerät Stativa 27 Version 2.1  (RS232- COM1)'
elif [ "$mode" = refused ]; then
  start_sim --tcp 0 --family stativa43 --password secret
  stop_sim  # the port it had is free again: nobody listens there
  KORVAMON_TCP_PORT=${where#*:}
  export KORVAMON_TCP_PORT
  cat >"$work/journey" <<JOURNEY
on-dialog 130 check 1003; set 1016 "127.0.0.1"; set 1023 "secret"; check 1020; press 1
command 32788
command 32771
expect-message 80
screenshot frame "KORVAmon" "$work/refused.png"
quit
JOURNEY
  QT_QPA_PLATFORM=offscreen KORVAMON_CONFIG_DIR="$work/config" KORVAMON_DATA_DIR="$data" \
    "$gui" --script "$work/journey" >"$work/out" 2>&1 || { echo "korvamon --script failed:"; cat "$work/out"; exit 1; }
  [ "$(grep -c '^message ' "$work/out")" = 1 ] || { echo "expected message 80 once:"; cat "$work/out"; exit 1; }
  grep -q '^message 80: ' "$work/out" || { cat "$work/out"; exit 1; }
  echo "ok"
  exit 0
else
  start_sim --tcp 0 --family stativa43 --password secret
  KORVAMON_TCP_PORT=${where#*:}
  export KORVAMON_TCP_PORT
  link='check 1003; set 1016 "127.0.0.1"; set 1023 "secret"'
  title='KORVAmon - verbunden mit Meßgerät Stativa 43 Version 2.3A  (TCP/IP:127.0.0.1)'
fi
cat >"$work/journey" <<JOURNEY
on-dialog 130 $link; check 1020; press 1
command 32788
command 32771
screenshot frame "$title" "$work/connected.png"
command 32776
screenshot frame "KORVAmon" "$work/disconnected.png"
quit
JOURNEY

QT_QPA_PLATFORM=offscreen KORVAMON_CONFIG_DIR="$work/config" KORVAMON_DATA_DIR="$data" \
  "$gui" --script "$work/journey" >"$work/out" 2>&1
status=$?
if [ $status -ne 0 ]; then
  echo "korvamon --script ended with $status:"; cat "$work/out"; cat "$work/sim.log"; exit 1
fi
stop_sim
grep -q ' [1-9][0-9]* command frames' "$work/sim.log" || { echo "the instrument heard nothing"; cat "$work/sim.log"; exit 1; }
echo "ok"
