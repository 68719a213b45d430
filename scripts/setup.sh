#!/usr/bin/env bash
# Installs everything the build, the run and the tests need. Idempotent:
# Debian packages only when missing, npm packages from the committed lock file.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  libcurl4-openssl-dev libssl-dev openssl nlohmann-json3-dev
  libargon2-dev libsecp256k1-dev libbrotli-dev libidn2-dev libicu-dev
  libprotobuf-dev protobuf-compiler
  libsecret-1-dev gnome-keyring dbus-daemon dbus-bin
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-mnemonic
  xvfb xauth x11-utils xdotool imagemagick iproute2 netbase glib-networking
  chromium clang-format
)
# Debian's own Node.js unless the machine already has one.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# Interface packages, exactly as locked. Skipped when the lock has not changed.
cd "$here/ui"
stamp=node_modules/.morv-lock-sha
want="$(sha256sum package-lock.json | cut -d' ' -f1)"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  npm ci --no-audit --no-fund --loglevel=error </dev/null
  echo "$want" > "$stamp"
fi
