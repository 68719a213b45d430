#!/usr/bin/env bash
# Builds and runs every benchmark (not tests: figures to read, no pass/fail).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
b="${MORV_BUILD_DIR:-$here/build}/bench"
# The bare window loads a page as large as the whole built interface.
page_bytes=$(find "$here/ui/dist" -type f -printf '%s\n' | awk '{s+=$1} END {print s}')
echo "== start-up (window under Xvfb) =="
"$here/scripts/with-display.sh" "$b/startup_harness" "$b/startup_wallet_subject" "$b/startup_bare_subject" "$page_bytes" 5
for x in "$b"/*_bench; do
  [ -x "$x" ] || continue
  echo "== $(basename "$x") =="
  if [ "$(basename "$x")" = "roundtrip_bench" ]; then "$here/scripts/with-display.sh" "$x"; else "$x"; fi
done
