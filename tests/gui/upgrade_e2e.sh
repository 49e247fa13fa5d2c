#!/bin/sh
# The two upgrade commands through the Qt shell: an oldest-layout DOS file gets its unit in
# "Extra parameters for data file" and is rewritten in the current layout (the old file kept as
# .MW$); a DOS 5 file is rewritten without questions. Both end with "conversion is finished" (the first start speaks German).
# usage: upgrade_e2e.sh KORVAMON CLI DATA_DIR
set -u
gui=$1
cli=$2
data=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/config"
# Interval 1000 ms, one slot "P1", the end mark, then two scans: 1234 / 10^2 and -5 / 10^0.
printf '\350\003\000\000P\001\000\000.\000\322\004\002\000\373\377\000\000' >"$work/OLD.MWF"
# DOS 5: 512 header bytes (5.3.2013 9:07, 2 scans of 500 ms, one channel T1 in degrees C), then floats.
{ printf 'Q\000\000\002\335\007\003\005\011\007\002\000\000\000\000\000\364\001\000\000\001\000\000\000' |
    { printf '\000\000\000\000'; cat; }
  head -c 292 /dev/zero
  printf '\001\000\000\000T\001\005\000'
  head -c 184 /dev/zero
  printf '\000\000\244\101\000\000\250\101'; } >"$work/DOS5.MWF"
cat >"$work/journey" <<JOURNEY
on-file "$work/OLD.MWF"
on-dialog 185 set 1851 "converted"; press 1
command 32829
on-file "$work/DOS5.MWF"
command 32830
quit
JOURNEY
QT_QPA_PLATFORM=offscreen KORVAMON_CONFIG_DIR="$work/config" KORVAMON_DATA_DIR="$data" \
  "$gui" --script "$work/journey" >"$work/out" 2>&1 || { echo "the journey failed:"; cat "$work/out"; exit 1; }
[ -s "$work/OLD.MW\$" ] || { echo "the old file was not kept"; ls "$work"; exit 1; }
"$cli" info "$work/OLD.MWF" >"$work/info" || { cat "$work/info"; exit 1; }
grep -q 'Layout:         current' "$work/info" && grep -q 'Comment:        converted' "$work/info" &&
  grep -q 'P1(bar)' "$work/info" || { echo "not converted:"; cat "$work/info"; exit 1; }
[ "$("$cli" dump "$work/OLD.MWF" | tr '\n' ' ')" = "12.34 -5 " ] || { echo "values:"; "$cli" dump "$work/OLD.MWF"; exit 1; }
"$cli" info "$work/DOS5.MWF" >"$work/info5" || { cat "$work/info5"; exit 1; }
grep -q 'Layout:         current' "$work/info5" && grep -q 'Date:           05.03.2013   9:07' "$work/info5" &&
  grep -q 'T1(.C)' "$work/info5" || { echo "DOS 5 not converted:"; cat "$work/info5"; exit 1; }
[ "$("$cli" dump "$work/DOS5.MWF" | tr '\n' ' ')" = "20.5 21 " ] || { echo "values:"; "$cli" dump "$work/DOS5.MWF"; exit 1; }
[ "$(grep -c '^message 0: Konvertierung ist beendet' "$work/out")" -eq 2 ] || { echo "finished twice expected:"; cat "$work/out"; exit 1; }
echo "ok"
