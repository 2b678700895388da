# The one way a script starts pagewright-sim and waits for it. Source it; it
# keeps the simulator's process id in sim_pid (stop_sim in the script's EXIT
# trap stops it on every way out).
#
#   start_sim OUT PROGRAM [ARGS...]
#     Starts PROGRAM (a pagewright-sim) with ARGS in the background, its
#     standard output into the file OUT and its standard error into OUT.err,
#     and waits (10 s at most) until it prints "ready". On failure it shows
#     what the simulator said, stops it and returns 1.
#   await_sim_line OUT TEXT COUNT
#     Waits (10 s at most) until OUT holds more than COUNT lines that are TEXT
#     (the simulator's answer to a signal, e.g. "faults off" after SIGUSR1).
#   stop_sim
#     Ends the simulator (SIGTERM) and waits for it; it writes its
#     --flash-out file as it ends. Does nothing when none runs.

sim_pid=""

# The number of lines of FILE that are exactly TEXT.
sim_line_count() {
  grep -cxF -- "$2" "$1" 2>/dev/null || true
}

await_sim_line() {
  local out=$1 text=$2 count=$3
  for _ in $(seq 200); do
    (($(sim_line_count "$out" "$text") > count)) && return 0
    [[ -n "$sim_pid" ]] && ! kill -0 "$sim_pid" 2>/dev/null && return 1
    sleep 0.05
  done
  return 1
}

start_sim() {
  local out=$1
  shift
  "$@" >"$out" 2>"$out.err" &
  sim_pid=$!
  if await_sim_line "$out" ready 0; then
    return 0
  fi
  echo "pagewright-sim did not start ($*):" >&2
  cat "$out" "$out.err" >&2
  stop_sim
  return 1
}

stop_sim() {
  if [[ -n "$sim_pid" ]]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
  fi
}
