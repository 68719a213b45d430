#!/usr/bin/env bash
# Runs a command while the machine is kept busy: two busy loops per processor
# for the whole run, ended by their ids when the command ends (or this script
# is interrupted). A developer tool for trying tests under load; CI does not
# call it.
#
#   scripts/busy.sh bash .ci/run
#   scripts/busy.sh bash -c 'cd build && ctest -j8 --output-on-failure'
#
# MORV_BUSY_LOOPS sets the number of loops (default: 2 x nproc). The
# command's exit status is this script's.
set -uo pipefail
if [ $# -eq 0 ]; then
  echo "usage: scripts/busy.sh COMMAND [ARG...]" >&2
  exit 2
fi
loops="${MORV_BUSY_LOOPS:-$((2 * $(nproc)))}"
case "$loops" in
  ''|*[!0-9]*) echo "MORV_BUSY_LOOPS must be a whole number" >&2; exit 2 ;;
esac

pids=()
stop_loops() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  pids=()
}
trap stop_loops EXIT
trap 'exit 130' INT TERM

for _ in $(seq "$loops"); do
  ( trap - INT TERM; while :; do :; done ) &
  pids+=("$!")
done
echo "busy.sh: $loops busy loops running (pids ${pids[*]})" >&2

"$@"
status=$?
exit "$status"
