#!/bin/sh
# "Online Mode" through the Qt shell on an RS485 bus served by korvamon-sim on a pty: two Parivo
# instruments, both channels of each chosen, the parameter dialog's RS485 form names the rows,
# the online window records for a while, Escape ends the run and the information dialog
# completes the series; the file holds the instruments' readings row by row.
# usage: gui_online_rs485_e2e.sh SIM KORVAMON CLI DATA_DIR
set -u
sim=$1
gui=$2
cli=$3
data=$4
. "$(dirname "$0")/sim_common.sh"
mkdir -p "$work/config" "$work/data"
start_sim --pty --rs485 2,5
printf '[PORTS]\nCOM1 = %s\n' "$where" >"$work/config/KORVAmon_ports.ini"
lang=${SHOT_LANGUAGE:-1748}
title=${SHOT_TITLE:-KORVAmon - Online- mode}
cat >"$work/journey" <<JOURNEY
on-dialog 144 check $lang; press 1
command 32877
on-dialog 130 check 1001; check 2004; set 1015 "5"; check 1020; check 1558; press 1
command 32788
command 32771
on-dialog 229 check 3883; check 3884; check 3892; check 3893; check 3831; press 1
on-dialog 184 expect 1832 "p1t1p2t2"; expect 19100 "p1"; expect 19101 "t1"; expect 19102 "p2"; expect 19103 "t2"; check 19100; check 19101; check 19102; check 19103; set 19141 "0"; set 19181 "40"; check 1838; check 1839; set 1843 "0"; set 1845 "10"; set 1848 "BUS-ONL"; press 1
on-dialog 185 select 18540 1; select 18541 1; select 18542 1; select 18543 1; press 1
command 32778
wait 4000
screenshot frame "$title" "$work/online485.png"
key escape
wait 500
quit
JOURNEY
cd "$work/data"
QT_QPA_PLATFORM=offscreen KORVAMON_CONFIG_DIR="$work/config" KORVAMON_DATA_DIR="$data" \
  "$gui" --script "$work/journey" >"$work/out" 2>&1
status=$?
if [ $status -ne 0 ]; then
  echo "korvamon --script ended with $status:"; cat "$work/out"; cat "$work/sim.log"; exit 1
fi
stop_sim
[ -s "$work/online485.png" ] || { echo "the screenshot was not written"; cat "$work/out"; exit 1; }
[ -n "${KEEP_SHOTS:-}" ] && cp "$work/online485.png" "$KEEP_SHOTS/online485-$lang.png"
file=$(find "$work" -name 'BUS-ONL.MWF' | head -n 1)
[ -n "$file" ] || { echo "BUS-ONL.MWF was not written"; cat "$work/out"; ls -R "$work"; exit 1; }
[ -s "${file%.MWF}.MWI" ] || { echo "the information file was not written"; exit 1; }
info=$("$cli" info "$file") || { echo "korvamon-cli info failed"; exit 1; }
echo "$info" | grep -q "Scan interval:  100 ms" || { echo "not the interval asked for:"; echo "$info"; exit 1; }
"$cli" dump "$file" >"$work/rows" || { echo "korvamon-cli dump failed"; exit 1; }
# Row r of address A: channel 1 (1000 + 10 A + r) / 100, channel 2 (2000 + 7 r) / 100.
awk -F '\t' '
  { r = NR - 1
    want[1] = (1020 + r) / 100; want[2] = (2000 + 7 * r) / 100
    want[3] = (1050 + r) / 100; want[4] = (2000 + 7 * r) / 100
    if (NF != 4) { print "row " r " has " NF " values"; bad = 1; exit }
    for (k = 1; k <= 4; ++k) { d = $k - want[k]; if (d < -0.001 || d > 0.001) { print "row " r " value " k ": " $k " not " want[k]; bad = 1; exit } } }
  END { if (NR < 4) { print "only " NR " rows"; bad = 1 } exit bad }' "$work/rows" || { head "$work/rows"; exit 1; }
echo "ok: $(wc -l <"$work/rows") rows"
