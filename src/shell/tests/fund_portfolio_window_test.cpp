// The Fund and Portfolio tabs in the real window at phone size, on the real
// native side (vault, accounts, cost-basis file). The window reaches no
// service here, so the page's fetch answers from fixtures; what is checked is
// that the pages render, read the native side and fit 420 × 760. Each run
// leaves a screenshot in the artifact directory.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <morv/hosts.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "window_support.h"

using nlohmann::json;

namespace {

const std::string kPassword = "correct horse battery";

// Answers every request of the pages from fixtures: chain reads, the bridge's
// prices, the host-vault service and the funding desk.
std::string fetch_fixtures() {
  const std::string core(morv::hosts::core_host), zidad(morv::hosts::zidad_host), bridge(morv::hosts::bridge_host);
  return R"JS(
const json = (body, status = 200) => new Response(JSON.stringify(body), {status, headers: {'Content-Type': 'application/json'}});
const abciText = (t) => ({result: {response: {code: 0, value: btoa(String.fromCharCode(0x0a, t.length) + t)}}});
const PRICES = {BTC: 50000, ETH: 2000, ATOM: 10, TIA: 5};
const CORE = ')JS" +
         core + R"JS(', ZIDAD = ')JS" + zidad + R"JS(', BRIDGE = ')JS" + bridge + R"JS(';
window.__fixtureHits = [];
window.fetch = async (input, init) => {
  const u = new URL(typeof input === 'string' ? input : input.url);
  const p = u.pathname, host = u.hostname;
  window.__fixtureHits.push(host + p);
  if (p.includes('/cosmos/bank/v1beta1/balances/')) {
    if (host === CORE) return json({balances: [{denom: 'umorv', amount: '5000000'},
      {denom: 'ibc/C4CFF46FD6DE35CA4CF4CE031E643C8FDC9BA4B99AE598E9B0ED98FE3A2319F9', amount: '2000000'}]});
    if (host === ZIDAD) return json({balances: [{denom: 'ukelv', amount: '7000000'}]});
    return json({balances: []});
  }
  if (host === CORE && p.includes('/cosmos/staking/v1beta1/delegations/'))
    return json({delegation_responses: [{balance: {denom: 'umorv', amount: '1500000'}}]});
  if (host === CORE && p.includes('/rewards')) return json({total: [{denom: 'umorv', amount: '300000.7'}]});
  if (host === CORE && p.endsWith('/abci_query') && u.searchParams.get('path') === '"/morv.seller.v1.Query/BackingRatio"')
    return json(abciText('0.5'));
  if (host === BRIDGE && p === '/api/bridge/intake/price') {
    const usd = PRICES[u.searchParams.get('source_asset')];
    return json(usd ? {status: 'live', price_usd: usd} : {status: 'stale'});
  }
  if (host === BRIDGE && p === '/api/bridge/intake/manifest')
    return json({supported_routes: [{route_id: 'a', source_asset: 'BTC', target_asset: 'BTC'}, {route_id: 'b', source_asset: 'BTC', target_asset: 'ETH'}]});
  if (host === BRIDGE && p.startsWith('/native-vault/control-surface/'))
    return json({control_surface: {Entries: [{Kind: 'cosmos_native_settled', SettledDenom: 'utia', SettledAmount: '3000000'}]}});
  if (host === BRIDGE && p.startsWith('/native-vault/eth-delegations/'))
    return json({bonds: [{venue: 'lido', current_value_wei: '1000000000000000000'}]});
  if (host === BRIDGE && p.startsWith('/native-vault/eth-usdc-balance/')) return json({balance: '25', balance_base_units: '25000000'});
  if (host === BRIDGE && p === '/api/bridge/fund-with-cash/quote') return json({
    public_status: 'quote_ready_fund_with_cash', quote_id: 'q-1', btc_intake_address: 'bc1qintake',
    expires_at: new Date(Date.now() + 300000).toISOString(), orders_enabled: true, offers_considered: 9,
    fiat_amount_exact: '150.00', fiat_currency: 'AUD',
    best_offer: {provider: 'hodlhodl', fiat_methods: ['PayID', 'Bank transfer']},
    breakdown: [
      {label: 'You pay', value: 'A$150.00 AUD'},
      {label: 'Buy Bitcoin', value: '≈ 0.00194 BTC', sub: 'at ~A$77,320.00/BTC · best of 9 peer offers'},
      {label: 'Network fees', value: '− A$4.50', sub: 'Bitcoin + Ethereum network', deduction: true},
      {label: 'Bridge conversion (0.1%)', value: '− 0.000048 ETH', sub: 'BTC → ETH', deduction: true},
      {label: 'You receive', value: '≈ 0.0484 ETH', sub: '~A$145.21', emphasis: true}]});
  if (u.searchParams.get('ids') === 'bitcoin') return json({bitcoin: {usd: 50000, aud: 75000, eur: 46000, gbp: 40000}});
  return json({message: 'not mocked'}, 404);
};
)JS";
}

// Shrinks the window to phone size; the page is laid out again before the next step.
wintest::Step phone_size() {
  return {"resize", "", [](GtkWindow* w, WebKitWebView*) {
            gtk_window_resize(w, 420, 760);
            return json(true);
          }};
}

// Waits (main loop running, up to ten seconds) until the folder holds `count`
// finished files, and answers their names in order.
wintest::Step saved_files(const std::string& dir, size_t count) {
  return {"saved " + std::to_string(count), "", [dir, count](GtkWindow*, WebKitWebView*) {
            std::vector<std::string> names;
            gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
            // Wakes the loop below at least every 50 ms, so the deadline holds.
            guint tick = g_timeout_add(
                50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
            for (;;) {
              names.clear();
              std::error_code ec;
              for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
                // WebKit writes into a hidden partial file and renames it when done.
                std::string n = e.path().filename().string();
                if (n[0] != '.' && n.find(".wkdownload") == std::string::npos) names.push_back(n);
              }
              if (names.size() >= count || g_get_monotonic_time() > end) break;
              g_main_context_iteration(nullptr, TRUE);
            }
            g_source_remove(tick);
            std::sort(names.begin(), names.end());
            return json(names);
          }};
}

}  // namespace

TEST(FundPortfolioWindow, BothPagesRenderAtPhoneSizeOnTheRealNativeSide) {
  std::string home = wintest::temp_dir("pages");
  auto same_device = wintest::same_device(home);

  // First session: a new wallet, then the Fund tab with a bound quote.
  wintest::Run fund;
  fund.data_home = home;
  fund.setup_child = same_device;
  fund.screenshot = wintest::artifact("fundcash-window-420x760.png");
  // The fixtures answer from before the wallet exists: the unlocked page asks
  // for prices at once, and a price that found no answer is kept a minute.
  fund.steps = {
      wintest::page_step("fixtures", fetch_fixtures() + "return true;"),
      wintest::create_wallet_step("create", kPassword),
      phone_size(),
      wintest::page_step("fund", R"JS(
        await click('Fund');
        const amount = await waitFor(() => byPlaceholder('100'), 'the amount field');
        type(amount, '150');
        const target = await waitFor(() => { const s = document.querySelector('.fund-target');
          return s && [...s.options].some(o => o.value === 'ueth') && s; }, 'the targets');
        target.value = 'ueth'; target.dispatchEvent(new Event('change', {bubbles: true}));
        // The button waits for the estimate and the receive address; a loaded
        // machine can take a while to produce both.
        (await waitFor(() => { const b = button('Continue to fund — get ETH'); return b && !b.disabled && b; },
                       () => 'an enabled Continue button, not ' + (document.querySelector('.fund-form')?.textContent || 'no form'), 60000)).click();
        await waitFor(() => [...document.querySelectorAll('.fund-breakdown .field-label')].some(e => e.textContent === 'Your quote'), 'the quote');
        document.querySelector('.fund-form').scrollIntoView();
        await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
        return {width: window.innerWidth, height: window.innerHeight,
                note: document.querySelector('.fund-quote-note').textContent,
                place: !!button('Place the order — pay cash, receive in wallet'),
                violations: window.__violations};)JS"),
  };
  auto one = wintest::run_in_window(fund);
  ASSERT_TRUE(one.failure.empty()) << one.failure;
  const json& a = one.answers;
  ASSERT_TRUE(a["create"].is_string()) << a.dump();
  EXPECT_EQ(a["fund"]["width"], 420) << a.dump();
  EXPECT_EQ(a["fund"]["height"], 760);
  EXPECT_EQ(a["fund"]["note"], "Live rate: best of 9 real peer offers on Hodl Hodl · pay via PayID, Bank transfer.");
  EXPECT_EQ(a["fund"]["place"], true);
  EXPECT_EQ(a["fund"]["violations"], json::array());
  const std::string key = wintest::account_id_hex(a["create"], 0);
  ASSERT_EQ(key.size(), 40u);

  // Second session: a ledger in the account's cost-basis file, then the Portfolio tab after unlocking.
  const std::string ledger =
      R"([{"denom":"uatom","amount":4,"costUsd":20,"ts":1767603600000,"kind":"swap"},)"
      R"({"denom":"uatom","amount":-2,"costUsd":0,"proceedsUsd":30,"ts":1770726600000,"kind":"swap","ref":"swap-1"},)"
      R"({"denom":"uosmo","amount":100,"costUsd":50,"ts":1770726600000,"kind":"swap"}])";
  // Downloads land in a folder of this test: the desktop's download folder of the child.
  const std::string downloads = home + "/Downloads";
  std::filesystem::create_directories(home + "/config");
  std::ofstream(home + "/config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads << "\"\n";
  wintest::Run portfolio;
  portfolio.data_home = home;
  portfolio.setup_child = [same_device, home](wallet_native_lib::RunHooks& hooks) {
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    same_device(hooks);
  };
  portfolio.screenshot = wintest::artifact("portfolio-window-420x760.png");
  portfolio.steps = {
      phone_size(),
      wintest::page_step("portfolio", fetch_fixtures() + R"JS(
        await waitFor('.vault-gate[data-vault-state="locked"]', 'the locked gate');
        await window.__MORV_IPC__.invoke('basis_save', {key: ')JS" +
                                          key + R"JS(', json: JSON.stringify()JS" + ledger + R"JS()});
        localStorage.setItem('portfolio.denom', 'USD');
        type(byPlaceholder('password'), ')JS" +
                                          kPassword + R"JS(');
        await click('Unlock');
        await waitFor('.account-switcher', 'the unlocked header');
        await waitFor(() => { const t = document.querySelector('.portfolio-total'); return t && t.textContent.startsWith('$'); }, 'the total');
        await waitFor('[data-pnl="realized"]', 'the profit row');
        await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
        // Figures are grouped by the wallet itself, whatever locale data the web view has.
        const texts = (sel) => [...document.querySelectorAll(sel)].map(e => [...e.children].map(c => c.textContent).join(' '));
        return {width: window.innerWidth, total: document.querySelector('.portfolio-total').textContent,
                buckets: texts('.portfolio-summary .stake-totals:not(.portfolio-pnl) > div'),
                pnl: texts('[data-pnl]'),
                basis: await window.__MORV_IPC__.invoke('basis_load', {key: ')JS" +
                                          key + R"JS('}),
                violations: window.__violations};)JS"),
      // A holding's Send closed with Escape: the row that opened it has the focus again.
      wintest::page_step("send", R"JS(
        const row = await waitFor(() => [...document.querySelectorAll('.portfolio-row-toggle')].find(b => b.textContent.includes('MORV · Liquid')), 'the MORV row');
        row.focus();
        row.click();
        await click('Send');
        await waitFor(() => { const h = document.querySelector('.modal h3'); return h && !h.textContent.startsWith('Loading') && h; }, 'the send dialog');
        return {focus: describe(document.activeElement)};)JS"),
      wintest::key_step("escape", "Escape", R"JS(
        await waitFor(() => !document.querySelector('.modal'), 'the dialog to close');
        const back = await waitFor(() => document.activeElement?.matches('.portfolio-row-toggle') && document.activeElement,
                                   () => 'the focus on the row, not ' + JSON.stringify(describe(document.activeElement)));
        return {row: back.textContent.includes('MORV · Liquid')};)JS"),
      wintest::page_step("export", R"JS(
        await click('Export CSV');
        return true;)JS"),
      saved_files(downloads, 1),
      wintest::page_step("again", R"JS(
        await click('Export CSV');
        return true;)JS"),
      saved_files(downloads, 2),
  };
  auto two = wintest::run_in_window(portfolio);
  ASSERT_TRUE(two.failure.empty()) << two.failure;
  const json& b = two.answers["portfolio"];
  EXPECT_EQ(b["width"], 420) << two.answers.dump();
  // Liquid: 5 MORV at 0.5, 2 ATOM at 10, 25 USDC; staked: 1.5 MORV and 1 ETH at 2,000;
  // the TIA claim at 5; 0.3 MORV claimable. The native side's own Ethereum balance
  // read finds no network here and counts nothing.
  EXPECT_EQ(b["total"], "$2,063.40");
  EXPECT_EQ(b["buckets"], json::array({"Liquid $47.50", "Staked & bonded $2,000.75", "Vault custody $15.00",
                                       "Claimable rewards $0.15"}));
  EXPECT_EQ(b["pnl"], json::array({"Unrealized P&L · tracked +$10.00 OSMO left out — no price right now",
                                   "Realized · FIFO +$20.00"}));
  EXPECT_EQ(b["basis"], ledger);
  EXPECT_EQ(b["violations"], json::array());
  EXPECT_EQ(two.answers["send"]["focus"]["inDialog"], true) << two.answers.dump();
  EXPECT_EQ(two.answers["escape"]["row"], true) << two.answers.dump();
  // Both exports saved, the second beside the first rather than over it, each byte for byte.
  const std::string name = "realized-gains-" + wintest::core_address(a["create"], 0).substr(0, 12);
  EXPECT_EQ(two.answers["saved 1"], json::array({name + ".csv"})) << two.answers.dump();
  EXPECT_EQ(two.answers["saved 2"], json::array({name + " (1).csv", name + ".csv"}));
  for (const char* file : {".csv", " (1).csv"}) {
    std::ifstream csv(downloads + "/" + name + file, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(csv)), {});
    EXPECT_EQ(body,
              "date,denom,amount,proceeds_usd,cost_usd,gain_usd,ref\n2026-02-10T12:30:00.000Z,uatom,2,30.00,10.00,20."
              "00,swap-1");
  }
}
