#!/usr/bin/env bash
# Runs a command in a network namespace of its own that has only the loopback
# interface, so whatever the command (or a web page it shows) tries to reach,
# nothing but 127.0.0.1 / ::1 is there: no name lookup or request leaves the
# machine. Stops when loopback cannot be brought up inside the namespace (the
# command would find no network at all); runs the command as it is, saying so,
# only where network namespaces are not allowed.
set -euo pipefail
inner='
if ! command -v ip >/dev/null 2>&1; then
  echo "loopback-only: the ip command (Debian package iproute2) is missing; run scripts/setup.sh" >&2
  exit 97
fi
if ! ip link set lo up; then
  echo "loopback-only: could not bring up the loopback interface in the test namespace" >&2
  exit 97
fi
exec "$@"'
if unshare -n true 2>/dev/null; then
  exec unshare -n -- bash -c "$inner" bash "$@"
elif unshare -rn true 2>/dev/null; then
  exec unshare -rn -- bash -c "$inner" bash "$@"
fi
echo "loopback-only: network namespaces unavailable; running without isolation" >&2
exec "$@"
