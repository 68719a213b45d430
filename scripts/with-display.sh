#!/usr/bin/env bash
# Runs a command under its own Xvfb server, always: tests never touch the
# user's desktop and behave the same with or without one.
set -euo pipefail
unset WAYLAND_DISPLAY
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
