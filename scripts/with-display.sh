#!/usr/bin/env bash
# Runs a command under its own Xvfb server, always: tests never touch the
# user's desktop and behave the same with or without one. The server is not
# reset when its last client leaves: a test that starts the next program
# while the last one is closing would otherwise meet a server in its reset,
# which refuses it ("cannot open a display") for as long as a busy machine
# makes that take.
set -euo pipefail
unset WAYLAND_DISPLAY
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" "$@"
