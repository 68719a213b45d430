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
echo "   floor: a bare window under WEBKIT_DISABLE_DMABUF_RENDERER=1, WEBKIT_DISABLE_COMPOSITING_MODE=1 and JSC_useFTLJIT=false"
echo "   (the wallet's engine settings) serving ui/dist from memory,"
echo "   its stand-in bridge answering as a wallet without a vault; both timed to the interface's first app_version call"
run_x "$b/compare_harness" 5 "$b/startup_wallet_subject" "$b/startup_bare_subject" "$here/ui/dist"
echo "== command round trip page -> native -> page: no argument, string arguments and results of 1 KB, 100 KB, 1 MB"
echo "   (targets: <= 1.25x the bare round trip at every size, median of 11 rounds; accounts_list of 1,000 accounts < 10 ms)"
echo "   floor: the bare view reads every argument's text and answers each call with a string it makes then,"
echo "   as the wallet does; the page parses each result"
run_x "$b/compare_harness" 11 "$b/roundtrip_wallet_subject" "$b/roundtrip_bare_subject"
echo "== unlock to the painted home page in the wallet's window: 1 account (a) and 10,000 (b), each beside the bare Argon2id,"
echo "   11 rounds: the derivation on fresh memory moves by a third from round to round =="
echo "   (targets: vault_unlock_ms, the native command from call to answer, <= 1.1x argon2id_ms: unlock_over_argon2id <= 1.1;"
echo "   unlock_home_ms, from the press to the window showing the Portfolio's own content (read back from the display"
echo "   after each frame), <= 1.3x argon2id_ms at 1 and 10,000: home_over_argon2id <= 1.3;"
echo "   main_loop_held_max_ms <= 16 after the unlock has answered. argon2id_ms is libargon2 on fresh memory as the wallet's"
echo "   derivation has, argon2id_warm_ms in memory already written. unlock_home_ms is unlock_painted_ms (the press to the"
echo "   page's own word that it has painted the home) and shown_after_painted_ms (that word to the display holding it)."
echo "   The parts of unlock_painted_ms: vault_unlock_ms,"
echo "   refresh_calls_ms (its answer to accounts_list's call), accounts_list_ms (call to answer), page_to_paint_ms"
echo "   (that answer to the painted home), page_cpu_ms (the page thread's processor time from the unlock's answer to the"
echo "   paint, which a loaded machine does not lengthen); vault_unlock_cpu_ms and argon2id_cpu_ms, the wallet process's"
echo "   processor time over the command and over the bare derivation (unlock_cpu_over_argon2id_cpu); native_pss_kib after"
echo "   unlock, see the next figures)"
run_x "$b/compare_harness" 11 "$b/unlock_home_subject" "$b/unlock_home_subject" 10000
echo "== the unlock at 10,000 accounts (b) beside the bare Argon2id derived just before and just after the command, at the same moment"
echo "   of the page's work (target: unlock_over_argon2id_beside <= 1.1; b's unlock_home_ms includes those two derivations) =="
run_x "$b/compare_harness" 5 "$b/unlock_home_subject" "$b/unlock_home_subject" "10000,bracketed"
echo "== memory after unlock: the wallet (a) beside the same program without its heap setting (b), 1 account"
echo "   (target: native_pss_kib of a within 2 MiB (2048 KiB) of b; the 1 MB argument round trip above still <= 1.25x its bare trip;"
echo "   native_anon_kib, the process's own anonymous memory, does not move with what other processes share) =="
run_x "$b/compare_harness" 5 "$b/unlock_home_subject" "$b/unlock_home_subject" "1,plain-heap"
echo "== switching account in the wallet's window, the real account_select and refresh: 10 accounts (a), then 10,000 (b),"
echo "   picking among those the drop-down holds (past 100 accounts, the 100 around the active one)"
echo "   (targets at 10,000: switch_median_ms <= 50; main_loop_held_max_ms <= 16, one frame)"
echo "   parts: switch_shown_ms (new account shown), switch_painted_ms (= switch_median_ms), select_round_trip_ms"
echo "   (account_select's arrival to the page's next call), account_select_native_ms (the command's own file work) =="
run_x "$b/compare_harness" 3 "$b/switch_window_subject" "$b/switch_window_subject" 10000
echo "== switching account in the interface alone (headless Chromium, the page tests' fake bridge answers every command): 10 accounts, then 10,000 =="
node "$here/bench/ui/switcher.mjs" 10
node "$here/bench/ui/switcher.mjs" 10000
# The page's side of the interface's own ledger, bundled apart for the window;
# it starts the ledger's worker script the built interface ships.
ledger_js="$b/ledger_bench.js"
(cd "$here/ui" && node "$here/bench/ui/build-ledger.mjs" "$here/bench/ui/ledger_entry.ts" "$ledger_js" "$here/ui/dist")
echo "== loading a cost-basis ledger in the wallet's window and recording three swaps in it: 10 entries (a), then 100,000 (b, some 15.8 MB)"
echo "   (floor: the 10-entry figures, both timed from the same quiet moment, the locked gate painted, ten frames on and then"
echo "   three seconds in a row with the page never held over 8 ms, not from the page's start-up; floors of the page's pause:"
echo "   alone_page_held_max_ms, the page left alone for 1.5 s, channel_page_held_max_ms, the same slices fetched through"
echo "   the channel with nothing read (channel_ms long; the load fetches them so for the ledger's worker, which reads them),"
echo "   and, for comparison, read_page_held_max_ms, the same slices read into entries on the page itself and every entry"
echo "   dropped at once; the load's pauses include the portfolio's first walk of the loaded ledger, its positions and gains,"
echo "   in the worker (totals_ms); targets at 100,000: load_main_loop_held_max_ms and"
echo "   load_page_held_max_ms <= 16, one frame; rss_load_growth_kib,"
echo "   resident memory of the wallet process 3 s after the load less just before it, <= 4096; web_rss_load_growth_kib,"
echo "   the same of the web process, where the page and the ledger's worker live, <= 8192 (web_rss_load_target_kib),"
echo "   in two parts: web_anon_load_growth_kib, its own memory, and web_file_load_growth_kib, pages of mapped files (the"
echo "   engine's code a first worker reads in once for the process's life; the window runs under JSC_useFTLJIT=false,"
echo "   so the engine's top compiler tier, which the load's per-entry code would reach, adds none);"
echo "   one save per swap sending only the swap's entries,"
echo "   swap_record_ms, swap main loop and page held near the 10-entry ones, native_heap_free_kib after three swaps near the"
echo "   10-entry one; ledger_file_whole 1: the file read back is the ledger exactly as one whole save writes it) =="
MORV_BENCH_LEDGER_SCRIPT="$ledger_js" run_x "$b/compare_harness" 3 "$b/basis_window_subject" "$b/basis_window_subject" 100000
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
MORV_BENCH_PLAIN_ALLOCATORS=1 run_x "$b/compare_harness" 11 "$b/roundtrip_wallet_subject" "$b/roundtrip_bare_subject"
