#!/usr/bin/env bash
# Runs a command in network and mount namespaces of its own: only the
# loopback interface is there, and whatever the command mounts stays inside.
# As root plainly (as CI runs); otherwise as root of a user namespace of its
# own. The command learns the namespaces this script started in
# (MORV_E2E_OUTER_NS), to check that it is elsewhere. Where such namespaces
# are not allowed at all, the command still runs, with MORV_E2E_SKIP saying
# why, and skips.
set -euo pipefail
export MORV_E2E_OUTER_NS="$(readlink /proc/self/ns/mnt) $(readlink /proc/self/ns/net)"
inner='
if ! command -v ip >/dev/null 2>&1; then
  echo "isolated: the ip command (Debian package iproute2) is missing; run scripts/setup.sh" >&2
  exit 97
fi
if ! ip link set lo up; then
  echo "isolated: could not bring up the loopback interface in the namespace" >&2
  exit 97
fi
# A second loopback address: name lookups for one address family
# (getaddrinfo with AI_ADDRCONFIG, as GLib makes them for the web view) find
# nothing while 127.0.0.1 is the only IPv4 address. It stays on loopback.
if ! ip addr add 127.0.0.2/8 dev lo; then
  echo "isolated: could not add 127.0.0.2 to the loopback interface" >&2
  exit 97
fi
exec "$@"'
if [ "$(id -u)" -eq 0 ] && unshare -n -m true 2>/dev/null; then
  exec unshare -n -m --propagation private -- bash -c "$inner" bash "$@"
elif unshare -r -n -m true 2>/dev/null; then
  exec unshare -r -n -m --propagation private -- bash -c "$inner" bash "$@"
fi
export MORV_E2E_SKIP="network and mount namespaces are not allowed here (unshare -n -m and unshare -r -n -m both failed)"
echo "isolated: $MORV_E2E_SKIP" >&2
exec "$@"
