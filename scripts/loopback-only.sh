#!/usr/bin/env bash
# Runs a command in a network namespace of its own that has only the loopback
# interface, so whatever the command (or a web page it shows) tries to reach,
# nothing but 127.0.0.1 / ::1 is there: no name lookup or request leaves the
# machine. Stops when loopback cannot be brought up inside the namespace (the
# command would find no network at all); runs the command as it is, saying so,
# only where network namespaces are not allowed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
inner='"$0" || exit 97; exec "$@"'
if unshare -n true 2>/dev/null; then
  exec unshare -n -- bash -c "$inner" "$here/lo-up.sh" "$@"
elif unshare -rn true 2>/dev/null; then
  exec unshare -rn -- bash -c "$inner" "$here/lo-up.sh" "$@"
fi
echo "loopback-only: network namespaces unavailable; running without isolation" >&2
exec "$@"
