#!/usr/bin/env bash
# Sets everything up, builds the wallet (only the program and the policy file
# the watch-only page is served under, not the tests), and starts it. Without a display the window runs under a private X server
# (Xvfb), so it can be tried headless.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" --target wallet-native csp_file
bin="${MORV_BUILD_DIR:-$here/build}/src/wallet-native"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "start: no display found; running the window under Xvfb (virtual screen, nothing is shown)"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$bin"
fi
exec "$bin"
