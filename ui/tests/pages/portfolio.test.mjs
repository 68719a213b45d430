// The Portfolio tab in a real browser: fixture holdings on the chain nodes,
// the host-vault service and the native side, valued through the bridge's
// prices and the core chain's mint ratio; the totals by bucket, the unpriced
// tokens apart, profit and loss from a fixture ledger (a position without a
// price left out and named), the CSV's exact bytes, and a closed dialog that
// reloads every holding.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { bech32 } from '@scure/base';
import { basisFiles } from './basisfiles.mjs';
import { ARTIFACT_DIR, HOSTS, openPage, shownPage, until, useHarness } from './harness.mjs';

const on = (prefix, fill) => bech32.encode(prefix, bech32.toWords(new Uint8Array(20).fill(fill)));
const ME = on('morv', 7);
const ME_BRIDGE = on('bridge', 7);
const ME_ETH = '0x' + 'Ab'.repeat(20);
const VAULT_ETH = '0x' + '11'.repeat(20);
const ATOM_ON_CORE = 'ibc/C4CFF46FD6DE35CA4CF4CE031E643C8FDC9BA4B99AE598E9B0ED98FE3A2319F9';
const ACCOUNTS = [{ index: 0, label: 'Account 1', morv_address: ME, eth_address: ME_ETH, active: true, hidden: false }];
const T1 = Date.parse('2026-01-05T09:00:00Z');
const T2 = Date.parse('2026-02-10T12:30:00Z');
const T3 = Date.parse('2026-02-20T08:15:00Z');

/** A one-string-field protobuf reply of an ABCI query. */
const abciText = (text) => ({
  result: { response: { code: 0, value: Buffer.from([0x0a, text.length, ...Buffer.from(text)]).toString('base64') } },
});

// The account's ledger: ATOM bought and half sold at a gain, TIA bought and
// partly sold at a loss, OSMO bought and still held, with nothing to price it.
const LEDGER = [
  { denom: 'uatom', amount: 4, costUsd: 20, ts: T1, kind: 'swap', ref: 'swap-0' },
  { denom: 'uatom', amount: -2, costUsd: 0, proceedsUsd: 30, ts: T2, kind: 'swap', ref: 'swap-1' },
  { denom: 'utia', amount: 10, costUsd: 40, ts: T2, kind: 'swap' },
  { denom: 'uosmo', amount: 100, costUsd: 50, ts: T2, kind: 'swap' },
  { denom: 'utia', amount: -4, costUsd: 0, proceedsUsd: 14, ts: T3, kind: 'swap', ref: 'desk, second lot' },
];

const h = useHarness();

/** The ledger was read and walked in the ledger's worker, not on the page. */
function assertLedgerWorker(page) {
  assert.deepEqual(
    page.workers().map((w) => new URL(w.url()).pathname.replace(/-[\w-]{8}\.js$/, '.js')),
    ['/assets/ledgerBook.worker.js'],
  );
}

/** Export CSV saves LEDGER's realised gains, byte for byte, under the account's name. */
async function exportsLedgerCsv(page) {
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.locator('.portfolio-summary').getByRole('button', { name: 'Export CSV' }).click(),
  ]);
  assert.equal(download.suggestedFilename(), `realized-gains-${ME.slice(0, 12)}.csv`);
  assert.equal(
    readFileSync(await download.path(), 'utf8'),
    [
      'date,denom,amount,proceeds_usd,cost_usd,gain_usd,ref',
      '2026-02-10T12:30:00.000Z,uatom,2,30.00,10.00,20.00,swap-1',
      '2026-02-20T08:15:00.000Z,utia,4,14.00,16.00,-2.00,"desk, second lot"',
    ].join('\n'),
  );
}

const PRICES = { ATOM: 10, TIA: 5, ETH: 2000 };

function services(host, url) {
  const path = url.pathname;
  if (path.includes('/cosmos/bank/v1beta1/balances/')) {
    if (host === HOSTS.core_host)
      return {
        body: {
          balances: [
            { denom: 'umorv', amount: '5000000' },
            { denom: ATOM_ON_CORE, amount: '2000000' },
          ],
        },
      };
    if (host === HOSTS.zidad_host) return { body: { balances: [{ denom: 'ukelv', amount: '7000000' }] } };
    return { body: { balances: [] } };
  }
  if (host === HOSTS.core_host && path.includes('/cosmos/staking/v1beta1/delegations/')) {
    return {
      body: {
        delegation_responses: [
          { balance: { denom: 'umorv', amount: '1000000' } },
          { balance: { denom: 'umorv', amount: '500000' } },
        ],
      },
    };
  }
  if (host === HOSTS.core_host && path.includes('/cosmos/distribution/v1beta1/delegators/')) {
    return {
      body: {
        total: [
          { denom: 'umorv', amount: '300000.7' },
          { denom: 'uatom', amount: '0.999' },
        ],
      },
    };
  }
  if (
    host === HOSTS.core_host &&
    path.endsWith('/abci_query') &&
    url.searchParams.get('path') === '"/morv.seller.v1.Query/BackingRatio"'
  ) {
    return { body: abciText('0.5') };
  }
  if (host === HOSTS.bridge_host && path === '/api/bridge/intake/price') {
    const usd = PRICES[url.searchParams.get('source_asset')];
    return { body: usd ? { status: 'live', price_usd: usd } : { status: 'stale' } };
  }
  if (host === HOSTS.bridge_host && path === `/native-vault/control-surface/${ME_BRIDGE}`) {
    return {
      body: {
        control_surface: {
          Entries: [
            {
              Kind: 'cosmos_native_settled',
              SettledDenom: 'utia',
              SettledAmount: '3000000',
              SettledSourceRouteID: 'r-1',
            },
            { Kind: 'host_vault', AssetDenom: 'ueth', UserVaultAddress: VAULT_ETH },
          ],
        },
      },
    };
  }
  if (host === HOSTS.bridge_host && path === `/native-vault/eth-delegations/${ME_ETH}`) {
    return {
      body: {
        bonds: [
          { venue: 'lido', current_value_wei: '1000000000000000000', accrued_wei: '0' },
          { venue: 'rocket', current_value_wei: '0' },
        ],
      },
    };
  }
  if (host === HOSTS.bridge_host && path === `/native-vault/eth-usdc-balance/${ME_ETH}`) {
    return { body: { balance: '25', balance_base_units: '25000000' } };
  }
  if (host === HOSTS.price_api_host) return { status: 429, body: {} };
  return undefined;
}

const ethInfo = (balance) => ({
  chain_id: '1',
  nonce: '0',
  balance_wei: balance,
  base_fee_wei: '1',
  max_priority_wei: '1',
  code_present: false,
});
const squash = (s) => s.replace(/\s+/g, ' ').trim();
/** Each element's children's texts joined by blanks, as written (labels are upper-cased only by the stylesheet). */
const childTexts = (locator) =>
  locator.evaluateAll((els) => els.map((e) => [...e.children].map((c) => c.textContent).join(' ')));

/** The account's portfolio in USD with the fixture's ETH balances and `ledger` as its cost-basis file. */
const openPortfolio = (ledger, extra = {}) =>
  openPage(h, {
    ...extra,
    scenario: { address: ME, accounts: ACCOUNTS },
    allowConsole: [/Failed to load resource/],
    storage: { 'portfolio.denom': 'USD' },
    answers: {
      eth_address: ME_ETH,
      eth_account_info: ({ address }) =>
        ethInfo(address === ME_ETH ? '500000000000000000' : address === VAULT_ETH ? '250000000000000000' : '0'),
      ...basisFiles({ stored: JSON.stringify(ledger) }).answers,
    },
  });

describe('portfolio page', () => {
  it('totals fixture holdings by bucket, keeps unpriced tokens apart, and exports the realised gains', async () => {
    h.node.reply = services;
    const t = await openPortfolio(LEDGER);
    const { page } = t;
    await shownPage(page, 'portfolio');
    const summary = page.locator('.portfolio-summary');
    // liquid: 5 MORV at 0.5, 2 ATOM at 10, 0.5 ETH, 25 USDC; staked: 1.5 MORV, 1 ETH at lido;
    // vault: 3 TIA at 5, 0.25 ETH; claimable: 0.3 MORV.
    await summary.locator('.portfolio-total', { hasText: '$3,563.40' }).waitFor();
    assert.deepEqual(await childTexts(summary.locator('.stake-totals:not(.portfolio-pnl) > div')), [
      'Liquid $1,047.50',
      'Staked & bonded $2,000.75',
      'Vault custody $515.00',
      'Claimable rewards $0.15',
    ]);
    assert.equal(await summary.locator('.chip-on').innerText(), 'USD');

    // ATOM: 2 left at cost 10, worth 20; TIA: 6 left at cost 24, worth 30; OSMO has no price and is left out.
    const unrealized = summary.locator('[data-pnl="unrealized"]');
    assert.deepEqual(await childTexts(unrealized), [
      'Unrealized P&L · tracked +$16.00 OSMO left out — no price right now',
    ]);
    assert.equal(
      await unrealized.locator('.stake-total-val').evaluate((el) => getComputedStyle(el).color),
      'rgb(62, 201, 138)',
    );
    assert.deepEqual(await childTexts(summary.locator('[data-pnl="realized"]')), ['Realized · FIFO +$18.00']);
    assertLedgerWorker(page);
    // One load of the account's file: its one slice, then its end.
    assert.deepEqual(
      t.nativeCalls.filter(([c]) => c === 'basis_load').map(([, a]) => [a.key, a.from > 0]),
      [
        ['07'.repeat(20), false],
        ['07'.repeat(20), true],
      ],
    );

    const rows = page.locator('.portfolio-holdings .portfolio-row');
    assert.deepEqual((await rows.allInnerTexts()).map(squash), [
      'ETH · lido · Staked & bonded · gold-eth $2,000.00 1 ETH · lido',
      'ETH · Liquid · evm $1,000.00 0.5 ETH Actions ▾',
      'ETH vault · Vault custody · gold $500.00 0.25 ETH vault Actions ▾',
      'USDC · Liquid · evm $25.00 25 USDC Actions ▾',
      'ATOM · Liquid · MORV Core $20.00 2 ATOM Actions ▾',
      'TIA claim · Vault custody · silver $15.00 3 TIA claim Actions ▾',
      'MORV · Liquid · MORV Core $2.50 5 MORV Actions ▾',
      'MORV · Staked & bonded · MORV Core $0.75 1.5 MORV',
      'MORV · Claimable rewards · MORV Core $0.15 0.3 MORV',
    ]);
    assert.deepEqual((await page.locator('.portfolio-unpriced .stake-row').allInnerTexts()).map(squash), [
      'KELV · Liquid · Zidad 7',
    ]);

    // The CSV, byte for byte.
    await exportsLedgerCsv(page);
    assert.equal(
      await summary.getByRole('button', { name: 'Export CSV' }).getAttribute('title'),
      'Download realized gains (FIFO) as CSV for tax',
    );

    // Actions: Send only where a registry chain can send; closing a dialog reloads every holding.
    const morv = rows.filter({ hasText: 'MORV · Liquid' });
    await morv.click();
    assert.deepEqual(await morv.locator('.row-actions button').allInnerTexts(), ['Send', 'Swap']);
    const usdc = rows.filter({ hasText: 'USDC · Liquid' });
    await usdc.click();
    assert.deepEqual(await usdc.locator('.row-actions button').allInnerTexts(), ['Swap']);
    assert.equal(await morv.locator('.row-actions').count(), 0, 'one row open at a time');
    const bankReads = () =>
      h.node.requests.filter((r) => r.host === HOSTS.core_host && r.path.includes('/bank/')).length;
    const before = bankReads();
    await usdc.getByRole('button', { name: 'Swap' }).click();
    const dialog = page.locator('.modal');
    await dialog.waitFor();
    assert.equal(await usdc.locator('.row-actions').count(), 0, 'running an action closes the row');
    await dialog.getByRole('button', { name: /close/i }).first().click();
    await dialog.waitFor({ state: 'detached' });
    await summary.locator('.portfolio-total', { hasText: '$3,563.40' }).waitFor();
    await until(() => bankReads() !== before);

    // The action's chip went with the collapsed row: focus comes back to the row, after × and after Escape.
    // Polled from outside: a waiting function polled in the page needs eval, which the page's policy refuses.
    const rowFocused = (text) =>
      until(() =>
        page.evaluate(
          (t) =>
            !!document.activeElement?.matches('.portfolio-row-toggle') &&
            document.activeElement.textContent.includes(t),
          text,
        ),
      );
    await rowFocused('USDC · Liquid');
    await morv.locator('.portfolio-row-toggle').press('Enter');
    await morv.getByRole('button', { name: 'Send' }).press('Enter');
    await dialog
      .locator('h3')
      .filter({ hasNotText: /^Loading/ })
      .waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await rowFocused('MORV · Liquid');

    await page.screenshot({ path: join(ARTIFACT_DIR, 'portfolio-headless-420x760.png') });
    await t.check();
    await t.close();
  });

  it('walks a ledger too large to walk at once a part at a time, and shows its totals once walked', async () => {
    h.node.reply = services;
    // 4,000 ATOM bought at $5 and sold at $6, one at a time; then 2 more bought at $5 each, worth $10 each.
    const ledger = [];
    for (let i = 0; i < 4000; i++)
      ledger.push(
        { denom: 'uatom', amount: 1, costUsd: 5, ts: T1 + i, kind: 'swap' },
        { denom: 'uatom', amount: -1, costUsd: 0, proceedsUsd: 6, ts: T1 + i, kind: 'swap', ref: `s${i}` },
      );
    ledger.push({ denom: 'uatom', amount: 2, costUsd: 10, ts: T2, kind: 'swap' });
    const t = await openPortfolio(ledger);
    const { page } = t;
    await shownPage(page, 'portfolio');
    const summary = page.locator('.portfolio-summary');
    await summary.locator('[data-pnl="realized"]', { hasText: '+$4,000.00' }).waitFor();
    assert.deepEqual(await childTexts(summary.locator('[data-pnl="realized"]')), ['Realized · FIFO +$4,000.00']);
    await summary.locator('[data-pnl="unrealized"]', { hasText: '+$10.00' }).waitFor();
    await t.check();
    await t.close();
  });

  it('says how many entries the full disk kept out of the ledger file and why, writes them on Try again, and counts the lines it could not read', async () => {
    h.node.reply = services;
    const files = basisFiles({ stored: JSON.stringify([...LEDGER, { ...LEDGER[0], costUsd: '20' }]) });
    let full = true;
    // A swap an earlier page recorded that never reached the file.
    const pending = [{ denom: 'uatom', amount: 1, costUsd: 10, ts: T3, kind: 'swap', ref: 'late', id: 'e1' }];
    const t = await openPage(h, {
      scenario: { address: ME, accounts: ACCOUNTS },
      allowConsole: [/Failed to load resource/],
      storage: { 'portfolio.denom': 'USD', [`costbasis-pending:${'07'.repeat(20)}`]: JSON.stringify(pending) },
      answers: {
        eth_address: ME_ETH,
        eth_account_info: () => ethInfo('0'),
        ...files.answers,
        basis_save: (args) => {
          if (full) throw 'No space left on device';
          return files.answers.basis_save(args);
        },
      },
    });
    try {
      const { page } = t;
      await shownPage(page, 'portfolio');
      const note = page.locator('.ledger-pending');
      await note.waitFor();
      assert.equal(
        await note.locator('p').innerText(),
        '1 entry is not yet in the ledger file. The disk is full (No space left on device): free some space. ' +
          'They are written with the next swap, when the wallet starts again, or on Try again.',
      );
      assert.equal(await note.getAttribute('role'), 'alert');
      assert.equal(
        await page.locator('.ledger-unreadable').innerText(),
        '1 stored line of the ledger could not be read: it is kept as it is and left out of these figures.',
      );
      full = false;
      await note.getByRole('button', { name: 'Try again' }).click();
      await note.waitFor({ state: 'detached' });
      const file = JSON.parse(files.files.get('07'.repeat(20)));
      assert.deepEqual(file.slice(-2), [{ ...LEDGER[0], costUsd: '20' }, pending[0]]);
      assert.equal(await page.evaluate((k) => localStorage.getItem(k), `costbasis-pending:${'07'.repeat(20)}`), null);
      await t.check();
    } finally {
      await t.close();
    }
  });

  it('a price source and a chain that never answer end the wait with a total that names what it left out', async () => {
    let release;
    const held = new Promise((ok) => (release = ok));
    h.node.reply = (host, url, req) => {
      const held_ =
        (host === HOSTS.bridge_host &&
          url.pathname === '/api/bridge/intake/price' &&
          url.searchParams.get('source_asset') === 'ATOM') ||
        (host === HOSTS.zidad_host && url.pathname.includes('/cosmos/bank/v1beta1/balances/'));
      return held_ ? held.then(() => ({ drop: true })) : services(host, url, req);
    };
    const t = await openPortfolio([], { clock: T3 });
    try {
      const { page } = t;
      await shownPage(page, 'portfolio');
      await page.locator('.portfolio-total', { hasText: 'totalling…' }).waitFor();
      const asked = (test) => h.node.requests.some(test);
      await until(
        () =>
          asked((r) => r.search.includes('source_asset=ATOM')) &&
          asked((r) => r.host === HOSTS.zidad_host && r.path.includes('/balances/')),
      );
      // Past the total's own bound, the wait says what holds it up; the chain is still held.
      await t.context.clock.runFor(15_500);
      await page
        .locator('.portfolio-wait', { hasText: 'still waiting for a chain or price source to answer' })
        .waitFor();
      assert.equal(await page.locator('.portfolio-total').innerText(), 'totalling…');
      // Past the chain's bound the total appears without ATOM (no source answered) and without Zidad.
      // (The figure itself is not compared: jumping the clock may also end a read that is merely slow on a busy machine.)
      await t.context.clock.runFor(5_000);
      await page.locator('.portfolio-unanswered').waitFor();
      assert.match(
        await page.locator('.portfolio-unanswered').innerText(),
        /\bZidad\b[^:]* did not answer within 20 seconds: what is held there is left out of this total/,
      );
      assert.match(await page.locator('.portfolio-total').innerText(), /^(?!totalling)/);
      assert.match(
        await page.locator('.portfolio-no-answer').innerText(),
        /\bATOM\b[^:]*: no price source answered just now/,
      );
      assert.equal(await page.locator('.portfolio-wait').count(), 0);
      await t.check();
    } finally {
      release();
      await t.close();
    }
  });

  it('asks for the Ethereum address again when the account changes, so no other account’s ETH is shown', async () => {
    const SECOND = on('morv', 8);
    const SECOND_ETH = '0x' + 'cD'.repeat(20);
    const accounts = [
      ...ACCOUNTS,
      { index: 1, label: 'Savings', morv_address: SECOND, eth_address: SECOND_ETH, active: false, hidden: false },
    ];
    h.node.reply = (host, url) => (url.pathname.includes('/bank/') ? { body: { balances: [] } } : services(host, url));
    const t = await openPage(h, {
      scenario: { address: ME, accounts },
      allowConsole: [/Failed to load resource/],
      storage: { 'portfolio.denom': 'USD' },
      answers: {
        eth_address: ME_ETH,
        eth_account_info: ({ address }) => ethInfo(address === ME_ETH ? '500000000000000000' : '0'),
        ...basisFiles().answers,
      },
    });
    const { page } = t;
    await shownPage(page, 'portfolio');
    const ethRow = page.locator('.portfolio-row', { hasText: 'ETH · Liquid · evm' });
    await ethRow.waitFor();
    t.answer('eth_address', SECOND_ETH);
    await page.locator('.account-select').selectOption('1');
    await shownPage(page, 'portfolio');
    // What is left is the core chain's delegations and rewards, which the mock gives every address.
    await page.locator('.portfolio-total', { hasText: '$0.90' }).waitFor();
    assert.equal(await ethRow.count(), 0);
    assert.deepEqual(
      t.nativeCalls
        .filter(([c]) => c === 'eth_account_info')
        .map(([, a]) => a.address)
        .at(-1),
      SECOND_ETH,
    );
    await t.check();
    await t.close();
  });

  it('outside the shell gathers chains and settled claims only, offers no actions, needs an account, and keeps its ledger in local storage', async () => {
    h.node.reply = services;
    const empty = await openPage(h, { native: false, allowConsole: [/Failed to load resource/] });
    await shownPage(empty.page, 'portfolio');
    await empty.page.locator('.empty-panel', { hasText: 'Load an account to see your portfolio.' }).waitFor();
    await empty.close();

    // The page's own ledger of the account, in local storage.
    const t = await openPage(h, {
      native: false,
      allowConsole: [/Failed to load resource/],
      storage: { 'portfolio.denom': 'USD', [`costbasis:${'07'.repeat(20)}`]: JSON.stringify(LEDGER) },
    });
    const { page } = t;
    await page.getByRole('button', { name: 'Wallet', exact: true }).click();
    await page.getByPlaceholder('paste a MORV stack address').fill(ME);
    await page.getByRole('button', { name: 'Portfolio', exact: true }).click();
    // 2.5 + 20 liquid, 0.75 staked, 15 vault (the settled TIA claim), 0.15 claimable.
    await page.locator('.portfolio-total', { hasText: '$38.40' }).waitFor();
    assert.equal(await page.locator('.portfolio-row.stake-row-action').count(), 0);
    assert.equal(h.node.requests.filter((r) => /eth-delegations|eth-usdc/.test(r.path)).length, 0);
    const summary = page.locator('.portfolio-summary');
    await summary.locator('[data-pnl="realized"]', { hasText: '+$18.00' }).waitFor();
    assertLedgerWorker(page);
    await exportsLedgerCsv(page);
    assert.equal(
      await page.evaluate(() => localStorage.getItem(`costbasis:${'07'.repeat(20)}`)),
      JSON.stringify(LEDGER),
    );
    await t.check();
    await t.close();
  });
});
