#!/usr/bin/env bash
# Sets everything up, builds, and runs every test (native, window and interface).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
cd "${MORV_BUILD_DIR:-$here/build}"
ctest --output-on-failure -j "$(nproc)" "$@" </dev/null
