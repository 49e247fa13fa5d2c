#!/bin/sh
# "Device parameter" and "Device list" through the Qt shell and the program's real libusb code,
# against the USB instrument in korvamon-sim's umockdev bed (first start: USB, German). The
# device list names the one instrument with its serial number from the string descriptor;
# afterwards the instrument is identified again and the title still names it.
# Skips (77) where umockdev cannot run.
# usage: usb_device_e2e.sh SIM KORVAMON DATA_DIR
set -u
sim=$1
program=$2
data=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/config"
export KORVAMON_CONFIG_DIR="$work/config" KORVAMON_DATA_DIR="$data" QT_QPA_PLATFORM=offscreen

if ! "$sim" --usb -- true >"$work/probe" 2>&1; then
  echo "SKIP: korvamon-sim --usb cannot run here:"; cat "$work/probe"; exit 77
fi

title='KORVAmon - verbunden mit Meßgerät Stativa 43 Version 2.3A  (USB)'
line='01:  Stativa 43                Version 2.3A  (S/N:SN100)'
cat >"$work/journey" <<JOURNEY
command 32771
screenshot frame "$title" "$work/connected.png"
on-dialog 174 expect 2407 "Stativa 43    (S/N:123456)"; expect 2409 "43"; expect 2413 "2.3A"; expect 2417 "8"; expect 2432 "5"; press 1
command 32816
on-dialog 224 expect 2440 "$line"; press 2
command 32870
screenshot frame "$title" "$work/listed.png"
quit
JOURNEY
"$sim" --usb -- "$program" --script "$work/journey" >"$work/out" 2>&1
status=$?
if [ $status -ne 0 ]; then
  echo "korvamon --script ended with $status:"; cat "$work/out"; exit 1
fi
grep -q '^message ' "$work/out" && { echo "unexpected message:"; cat "$work/out"; exit 1; }
echo "ok"
