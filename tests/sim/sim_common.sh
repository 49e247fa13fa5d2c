# Shared by the end-to-end scripts: a work directory, korvamon-sim started in the background
# with its address in $where, and everything removed again on exit.
work=$(mktemp -d)
simpid=
cleanup() {
  [ -n "$simpid" ] && kill "$simpid" 2>/dev/null && wait "$simpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

start_sim() {
  # Gone first: the background start truncates it only some time after this shell goes on,
  # and a second start must not read the address of the first.
  rm -f "$work/where"
  "$sim" "$@" --exit-after "${sim_exit_after:-60}" >"$work/where" 2>"$work/sim.log" &
  simpid=$!
  i=0
  # A loaded machine may take a while to start it.
  while [ ! -s "$work/where" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
  where=$(head -n 1 "$work/where")
  [ -n "$where" ] || { echo "korvamon-sim did not start"; cat "$work/sim.log"; exit 1; }
}

stop_sim() {
  kill "$simpid"
  wait "$simpid" 2>/dev/null
  simpid=
}
