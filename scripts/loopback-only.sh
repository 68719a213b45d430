#!/usr/bin/env bash
# Runs a command in a network namespace of its own that has only the loopback
# interface, so whatever the command (or a web page it shows) tries to reach,
# nothing but 127.0.0.1 / ::1 is there: no name lookup or request leaves the
# machine. Falls back to running it as it is when namespaces are not allowed.
set -euo pipefail
inner='ip link set lo up 2>/dev/null || true; exec "$@"'
if unshare -n true 2>/dev/null; then
  exec unshare -n -- bash -c "$inner" bash "$@"
elif unshare -rn true 2>/dev/null; then
  exec unshare -rn -- bash -c "$inner" bash "$@"
fi
echo "loopback-only: network namespaces unavailable; running without isolation" >&2
exec "$@"
