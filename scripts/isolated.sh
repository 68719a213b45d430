#!/usr/bin/env bash
# Runs a command in network and mount namespaces of its own: only the
# loopback interface is there, and whatever the command mounts stays inside.
# As root plainly (as CI runs); otherwise as root of a user namespace of its
# own. The command learns the namespaces this script started in
# (MORV_E2E_OUTER_NS), to check that it is elsewhere. Where such namespaces
# are not allowed at all, the command still runs, with MORV_E2E_SKIP saying
# why, and skips.
#
# Loopback gets a second address, 127.0.0.2: name lookups for one address
# family (getaddrinfo with AI_ADDRCONFIG, as GLib makes them for the web
# view) find nothing while 127.0.0.1 is the only IPv4 address.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export MORV_E2E_OUTER_NS="$(readlink /proc/self/ns/mnt) $(readlink /proc/self/ns/net)"
inner='"$0" --second-address || exit 97; exec "$@"'
if [ "$(id -u)" -eq 0 ] && unshare -n -m true 2>/dev/null; then
  exec unshare -n -m --propagation private -- bash -c "$inner" "$here/lo-up.sh" "$@"
elif unshare -r -n -m true 2>/dev/null; then
  exec unshare -r -n -m --propagation private -- bash -c "$inner" "$here/lo-up.sh" "$@"
fi
export MORV_E2E_SKIP="network and mount namespaces are not allowed here (unshare -n -m and unshare -r -n -m both failed)"
echo "isolated: $MORV_E2E_SKIP" >&2
exec "$@"
