#!/usr/bin/env bash
# Builds and runs every benchmark (not tests: figures to read, no pass/fail).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
b="${MORV_BUILD_DIR:-$here/build}/bench"
run_x() { "$here/scripts/with-display.sh" "$@"; }

# The bare window runs under the wallet's engine settings and serves the built
# interface (ui/dist) from memory over its own URI scheme, as the wallet does;
# a stand-in bridge answers the interface as a wallet without a vault would,
# and both are timed to the interface's first app_version call.
echo "== start-up: wallet beside a bare WebKitGTK window (targets: time <= 1.1x, memory <= +10 MiB) =="
echo "   floor: a bare window under WEBKIT_DISABLE_DMABUF_RENDERER=1 and WEBKIT_DISABLE_COMPOSITING_MODE=1 serving ui/dist from memory,"
echo "   its stand-in bridge answering as a wallet without a vault; both timed to the interface's first app_version call"
run_x "$b/compare_harness" 5 "$b/startup_wallet_subject" "$b/startup_bare_subject" "$here/ui/dist"
echo "== command round trip page -> native -> page: no argument, string arguments and results of 1 KB, 100 KB, 1 MB"
echo "   (targets: <= 1.5x the bare round trip; accounts_list of 1,000 accounts < 10 ms)"
echo "   arg_*_read_us: the bare view also taking the argument's text out, the least any native reader pays"
run_x "$b/compare_harness" 5 "$b/roundtrip_wallet_subject" "$b/roundtrip_bare_subject"
echo "== unlock to the painted home page in the wallet's window: 1 account (a) and 10,000 (b), each beside the bare Argon2id =="
run_x "$b/compare_harness" 5 "$b/unlock_home_subject" "$b/unlock_home_subject" 10000
echo "== switching account in the interface (headless Chromium, the page tests' fake bridge): 10 accounts, then 10,000 (target <= 50 ms) =="
node "$here/bench/ui/switcher.mjs" 10
node "$here/bench/ui/switcher.mjs" 10000
for x in "$b"/*_bench; do
  [ -x "$x" ] || continue
  echo "== $(basename "$x") =="
  "$x"
done
# The wallet wipes libcurl's and OpenSSL's memory when it is released; the
# same signing benchmarks and round trip with the libraries' own allocators
# show what that costs.
echo "== the zeroing allocators' cost: signing and round trip with the libraries' own allocators =="
for x in "$b"/vault_cosmos_sign_bench "$b"/vault_eth_sign_bench; do
  echo "== $(basename "$x") (plain allocators) =="
  MORV_BENCH_PLAIN_ALLOCATORS=1 "$x"
done
MORV_BENCH_PLAIN_ALLOCATORS=1 run_x "$b/compare_harness" 5 "$b/roundtrip_wallet_subject" "$b/roundtrip_bare_subject"
