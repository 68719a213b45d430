#!/usr/bin/env bash
# Configures and builds into build/ (MORV_BUILD_DIR): everything, the
# interface and the tests included, unless targets are named
# (scripts/build.sh --target wallet-native). Parallel jobs: MORV_JOBS, else
# the number of processors.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MORV_BUILD_DIR:-$here/build}"
jobs="${MORV_JOBS:-$(nproc)}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "build: MORV_JOBS must be a whole number above 0, not '$jobs'" >&2
  exit 2
fi
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" "$@"
