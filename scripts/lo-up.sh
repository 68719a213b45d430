#!/usr/bin/env bash
# Inside a fresh network namespace: brings the loopback interface up, and
# with --second-address also gives it 127.0.0.2 (see scripts/isolated.sh).
# Exits 97, saying why, when it cannot.
set -euo pipefail
if ! command -v ip >/dev/null 2>&1; then
  echo "the ip command (Debian package iproute2) is missing; run scripts/setup.sh" >&2
  exit 97
fi
if ! ip link set lo up; then
  echo "could not bring up the loopback interface in the namespace" >&2
  exit 97
fi
if [ "${1:-}" = --second-address ] && ! ip addr add 127.0.0.2/8 dev lo; then
  echo "could not add 127.0.0.2 to the loopback interface" >&2
  exit 97
fi
