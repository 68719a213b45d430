// Accessibility in a real browser: axe-core over every page and dialog in its
// main states (no "serious" or "critical" finding), dialogs modal for the
// keyboard, and a send done with the keyboard alone.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';
import { bech32 } from '@scure/base';
import { basisFiles } from './basisfiles.mjs';
import {
  ARTIFACT_DIR,
  HOSTS,
  fails,
  openPage,
  overflowing,
  seriousViolations,
  shownPage,
  tabTo,
  unannounced,
  until,
  useHarness,
  walkFlow,
} from './harness.mjs';

const on = (prefix, fill) => bech32.encode(prefix, bech32.toWords(new Uint8Array(20).fill(fill)));
const ME = on('morv', 7);
const OTHER = on('morv', 9);
const HASH = 'C0FFEE'.repeat(10) + 'ABCD';
const ACCOUNTS = [
  { index: 0, label: 'Account 1', morv_address: ME, eth_address: null, active: true, hidden: false },
  { index: 1, label: 'Savings', morv_address: on('morv', 8), eth_address: null, active: false, hidden: false },
];
const TABS = [
  'Portfolio',
  'Wallet',
  'Rewards',
  'Staking',
  'Validators',
  'Vaults',
  'Fund',
  'Mine',
  'Provider',
  'Policy',
];
const QUIET = [/Failed to load resource/];
const SIGNING = {
  simulate: { gas_used: '100000' },
  sign_and_broadcast: () => ({ txhash: HASH, code: 0, raw_log: '', pending: true }),
};

const h = useHarness();

// An unlisted token anyone can send to any address: its denomination is long and unbreakable.
const LONG_DENOM = `factory/${on('morv', 3)}/u${'averyverylongtokenname'.repeat(3)}`;
const ADDRESSES = JSON.parse(
  readFileSync(resolve(fileURLToPath(new URL('.', import.meta.url)), '../../../config/addresses.json'), 'utf8'),
);
const OWNER = '0x' + 'ab'.repeat(20);
const word = (hex) => hex.replace(/^0x/, '').toLowerCase().padStart(64, '0');
/** The host-vault service's provisioning packet: the pinned intake of the host and assignUserHostAccount(owner, cosmos). */
function provisioning(cosmos, hostId) {
  const text = Buffer.from(cosmos).toString('hex');
  const calldata = `0x${ADDRESSES.vault_intake_selector}${word(OWNER)}${word('40')}${word(cosmos.length.toString(16))}${text.padEnd(Math.ceil(text.length / 64) * 64, '0')}`;
  const host = hostId === 'polygon-pos-mainnet' ? 'polygon-pos-mainnet' : 'ethereum-mainnet';
  return {
    predicted_address: '0x' + (hostId === 'polygon-pos-mainnet' ? 'd1' : 'c1').repeat(20),
    account_user_owner: OWNER,
    cosmos_holder_address: cosmos,
    intake_contract: ADDRESSES.vault_intake_contracts[host],
    function_selector: ADDRESSES.vault_intake_selector,
    calldata,
    additional_assigned_vaults: [],
  };
}

/** The core chain holds MORV and the long token (`amount` of it); everything else answers as the mock node does. */
const longDenomHolding = (amount) => (host, url) =>
  host === HOSTS.core_host && url.pathname.includes('/cosmos/bank/v1beta1/balances/')
    ? {
        body: {
          balances: [
            { denom: 'umorv', amount: '1834567120000' },
            { denom: LONG_DENOM, amount },
          ],
        },
      }
    : undefined;
const longDenomNode = longDenomHolding('5000000');
/** Every element of `selector` whose text runs out of its own box. */
const spilling = (page, selector) =>
  page
    .locator(selector)
    .evaluateAll((els) =>
      els
        .filter((el) => getComputedStyle(el).overflowX === 'visible' && el.scrollWidth > el.clientWidth + 1)
        .map((el) => `${el.className}: ${el.scrollWidth} px of text in ${el.clientWidth} px`),
    );
const unlocked = (extra = {}) => ({
  scenario: { vault: 'unlocked', address: ME, accounts: ACCOUNTS },
  allowConsole: QUIET,
  ...extra,
});

async function assertClean(page, what) {
  assert.deepEqual(await seriousViolations(page), [], what);
}

/** Collects the findings of several screens so one run names all of them. */
function findings() {
  const seen = {};
  return {
    async add(page, what) {
      const found = await seriousViolations(page);
      if (found.length) seen[what] = found;
    },
    assertNone: () => assert.deepEqual(seen, {}),
  };
}

const focusedInDialog = (page) => page.evaluate(() => !!document.activeElement?.closest('.modal'));

describe('accessibility', () => {
  it('every page, unlocked, locked and watched, has no serious finding', async () => {
    const t = await openPage(h, {
      scenario: { vault: 'unlocked', address: ME, accounts: ACCOUNTS },
      storage: { 'miner.optin': '1' },
      allowConsole: QUIET,
    });
    const { page } = t;
    const all = findings();
    for (const tab of TABS) {
      await page.getByRole('button', { name: tab, exact: true }).click();
      await shownPage(page, tab === 'Fund' ? 'fundcash' : tab.toLowerCase());
      await all.add(page, `${tab}, unlocked`);
    }
    await page.getByRole('button', { name: 'Lock' }).click();
    await page.locator('.vault-gate[data-vault-state="locked"]').waitFor();
    await all.add(page, 'vault gate, locked');
    await t.close();

    const absent = await openPage(h, { scenario: { vault: 'absent' } });
    await absent.page.locator('.vault-gate[data-vault-state="absent"]').waitFor();
    await all.add(absent.page, 'vault gate, no vault');
    await absent.close();

    const watched = await openPage(h, { native: false, allowConsole: QUIET });
    await shownPage(watched.page, 'portfolio');
    await watched.page.locator('.empty-panel', { hasText: 'Wallet tab' }).waitFor();
    await all.add(watched.page, 'portfolio, watched, no address');
    await watched.page.getByRole('button', { name: 'Wallet', exact: true }).click();
    await watched.page.getByPlaceholder('paste a MORV stack address').fill(ME);
    await watched.page.locator('.card .amount').first().waitFor();
    await all.add(watched.page, 'wallet, watched');
    await watched.close();
    all.assertNone();
  });

  // States a user passes through where a value may not fit or a control may lose its name:
  // each opened fresh at 420 px, then checked for width and by axe-core.
  const STATES = [
    [
      'vault gate, generated phrase',
      async () => {
        const t = await openPage(h, { scenario: { vault: 'absent' } });
        await t.page.getByRole('button', { name: 'Generate recovery phrase' }).click();
        await t.page.locator('textarea[readonly]').waitFor();
        return t;
      },
    ],
    ...[
      ['import phrase', 'Recovery phrase'],
      ['import private key', 'Private key'],
    ].map(([mode, label]) => [
      `vault gate, ${mode}`,
      async () => {
        const t = await openPage(h, { scenario: { vault: 'absent' } });
        await t.page.getByRole('button', { name: mode.replace(/^i/, 'I'), exact: true }).click();
        await t.page.locator('.modal-label', { hasText: label }).first().waitFor();
        return t;
      },
    ]),
    [
      'vault gate, a wrong password',
      async () => {
        const t = await openPage(h, { scenario: { vault: 'locked', address: ME } });
        await t.page.getByPlaceholder('password', { exact: true }).fill('wrong one');
        await t.page.getByPlaceholder('password', { exact: true }).press('Enter');
        await t.page.locator('[role="alert"]', { hasText: 'wrong password' }).waitFor();
        return t;
      },
    ],
    [
      'wallet, a long denomination',
      async () => {
        h.node.reply = longDenomNode;
        const t = await openPage(h, unlocked());
        await t.page.getByRole('button', { name: 'Wallet', exact: true }).click();
        await t.page.locator('.card .other-coin').first().waitFor();
        return t;
      },
    ],
    [
      'wallet, 10^30 base units of a long denomination',
      async () => {
        h.node.reply = longDenomHolding('1' + '0'.repeat(30));
        const t = await openPage(h, unlocked());
        await t.page.getByRole('button', { name: 'Wallet', exact: true }).click();
        await t.page.locator('.card .other-amt', { hasText: '1,000,000,000,000,000,000,000,000' }).waitFor();
        assert.equal(
          await t.page
            .locator('.card .other-coin')
            .getByRole('button', { name: /^copy the denomination/ })
            .count(),
          1,
          'the whole denomination can be copied',
        );
        return t;
      },
    ],
    [
      'send, a long denomination',
      async () => {
        h.node.reply = longDenomNode;
        const t = await openPage(h, unlocked());
        await t.page.getByRole('button', { name: 'Wallet', exact: true }).click();
        await t.page.locator('.card[data-chain="morv"] .other-coin').waitFor();
        await t.page.locator('.card[data-chain="morv"] .btn-row button', { hasText: /^Send$/ }).click();
        const dialog = t.page.locator('.modal[role="dialog"]');
        await dialog.locator('.modal-label', { hasText: 'Asset' }).waitFor();
        await dialog.locator('.chip', { hasText: 'factory' }).click();
        return t;
      },
    ],
    [
      'portfolio, a long denomination',
      async () => {
        h.node.reply = longDenomNode;
        const ledger = [
          { denom: LONG_DENOM, amount: 5, costUsd: 10, ts: Date.parse('2026-01-05T09:00:00Z'), kind: 'swap' },
        ];
        const t = await openPage(
          h,
          unlocked({
            storage: { 'portfolio.denom': 'USD' },
            answers: basisFiles({ stored: JSON.stringify(ledger) }).answers,
          }),
        );
        await shownPage(t.page, 'portfolio');
        await t.page.locator('.portfolio-unpriced .stake-row', { hasText: 'factory' }).waitFor();
        await t.page.locator('.portfolio-pnl-left-out').waitFor();
        assert.deepEqual(await spilling(t.page, '.stake-row-id, .stake-staked'), [], 'each label within its cell');
        return t;
      },
    ],
    [
      'vaults, activation panels',
      async () => {
        h.node.reply = (host, url) => {
          const path = decodeURIComponent(url.pathname);
          if (host !== HOSTS.bridge_host || !path.startsWith('/native-vault/eth-user-provision/')) return undefined;
          const [cosmos, , hostId] = path.slice('/native-vault/eth-user-provision/'.length).split('/');
          return { body: { provisioning: provisioning(cosmos, hostId) } };
        };
        const info = {
          chain_id: '1',
          nonce: '0',
          balance_wei: '0',
          base_fee_wei: '1',
          max_priority_wei: '1',
          code_present: false,
        };
        const t = await openPage(
          h,
          unlocked({
            answers: { eth_address: OWNER, eth_account_info: info, eth_estimate_gas: fails('execution reverted') },
          }),
        );
        await t.page.getByRole('button', { name: 'Vaults', exact: true }).click();
        await shownPage(t.page, 'vaults');
        await t.page.getByText('No vault deployed for your identity yet', { exact: false }).waitFor();
        await t.page.locator('.vault-row', { hasText: 'Call' }).nth(1).waitFor();
        return t;
      },
    ],
    [
      'wallet, balances of 10^19 and 10^25 base units',
      async () => {
        h.node.reply = (host, url) =>
          url.pathname.includes('/cosmos/bank/v1beta1/balances/') &&
          (host === HOSTS.core_host || host === HOSTS.zidad_host)
            ? {
                body: {
                  balances: [
                    {
                      denom: host === HOSTS.core_host ? 'umorv' : 'ukelv',
                      amount: host === HOSTS.core_host ? '1' + '0'.repeat(25) : '1' + '0'.repeat(19),
                    },
                  ],
                },
              }
            : undefined;
        const t = await openPage(h, unlocked());
        await t.page.getByRole('button', { name: 'Wallet', exact: true }).click();
        await t.page.locator('.card[data-chain="morv"] .amount', { hasText: '10,000,000,000,000,000,000' }).waitFor();
        await t.page.locator('.card[data-chain="zidad"] .amount', { hasText: '10,000,000,000,000' }).waitFor();
        return t;
      },
    ],
    [
      'portfolio, offline',
      async () => {
        h.node.reply = () => ({ drop: true });
        const t = await openPage(
          h,
          unlocked({
            storage: { 'portfolio.denom': 'USD' },
            answers: { eth_address: OWNER, eth_account_info: fails('could not reach the node') },
          }),
        );
        await shownPage(t.page, 'portfolio');
        await t.page.locator('.portfolio-wait', { hasText: 'cannot reach chain' }).waitFor();
        assert.equal(await t.page.locator('.portfolio-total').innerText(), '—');
        return t;
      },
    ],
  ];

  it('every value fits its card at 420 px, every error is read out and nothing serious is found, in the states that stretch a page', async () => {
    const all = findings();
    const wide = {};
    const silent = {};
    for (const [what, open] of STATES) {
      const t = await open();
      await all.add(t.page, what);
      const over = await overflowing(t.page);
      if (over.length) wide[what] = over;
      const quiet = await unannounced(t.page);
      if (quiet.length) silent[what] = quiet;
      await t.page.screenshot({ path: join(ARTIFACT_DIR, `a11y-${what.replace(/\W+/g, '-')}.png`), fullPage: true });
      await t.close();
      h.node.reset();
    }
    assert.deepEqual(wide, {});
    assert.deepEqual(silent, {});
    all.assertNone();
  });

  // What a page says when its reads fail is read out, whichever way they fail.
  const NETWORKS = [
    ['answering', undefined],
    ['down', () => ({ drop: true })],
    ['refusing', () => ({ status: 500, statusText: 'Internal Server Error', body: 'boom' })],
  ];
  // What a card shows of balances it could not read.
  const FAILED_READS = {
    Rewards: async (page) => ({
      ethBonds: /^could not read ETH delegations: \S/.test(
        await page.locator('.eth-bonds [role="alert"]').textContent(),
      ),
    }),
    Staking: async (page) => ({
      badge: (await page.locator('.bond-card .status').textContent()).trim(),
      available: (await page.locator('.bond-available').textContent()).trim(),
    }),
  };
  const UNREAD = {
    Rewards: { ethBonds: true },
    Staking: { badge: 'unreadable', available: 'unreadable' },
  };
  for (const [network, reply] of NETWORKS) {
    it(`every error a page shows is read out, with the network ${network}`, async () => {
      h.node.reply = reply;
      const t = await openPage(h, unlocked({ storage: { 'miner.optin': '1' }, answers: { eth_address: OWNER } }));
      const { page } = t;
      const silent = {};
      const shown = {};
      for (const tab of TABS) {
        await page.getByRole('button', { name: tab, exact: true }).click();
        await shownPage(page, tab === 'Fund' ? 'fundcash' : tab.toLowerCase());
        // Each read has answered or failed once nothing on the page still says it is loading
        // (the bond card's badge says so as "checking").
        await until(() =>
          page.evaluate(
            () =>
              !/loading|reading|discovering|predicting|checking whether/i.test(
                document.querySelector('.page')?.textContent ?? '',
              ) && document.querySelector('.bond-card .status')?.textContent.trim() !== 'checking',
          ),
        );
        const quiet = await unannounced(page);
        if (quiet.length) silent[tab] = quiet;
        if (reply && FAILED_READS[tab]) shown[tab] = await FAILED_READS[tab](page);
      }
      assert.deepEqual(silent, {});
      assert.deepEqual(shown, reply ? UNREAD : {}, 'a failed read is never shown as an amount');
      await t.close();
      h.node.reset();
    });
  }

  it('every wallet dialog is modal: focus inside, Tab cycles, the page behind inert, Escape returns focus', async () => {
    const t = await openPage(h, {
      scenario: { vault: 'unlocked', address: ME, accounts: ACCOUNTS },
      answers: SIGNING,
      allowConsole: QUIET,
    });
    const { page } = t;
    await page.getByRole('button', { name: 'Wallet', exact: true }).click();
    await page.locator('.card .amount').first().waitFor();
    const labels = await page.locator('.summary-actions button:not([disabled])').allTextContents();
    const dialogs = labels.map((l) => l.trim()).filter((l) => l !== '↻ Refresh');
    assert.ok(
      dialogs.includes('Send') && dialogs.includes('Receive') && dialogs.includes('History'),
      dialogs.join('|'),
    );
    for (const label of dialogs) {
      // By text, not role: behind an open dialog the opener is hidden from the accessibility tree.
      const opener = page
        .locator('.summary-actions button')
        .filter({ hasText: new RegExp(`^${label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) });
      await opener.focus();
      await page.keyboard.press('Enter');
      const dialog = page.locator('.modal[role="dialog"]');
      await dialog.waitFor();
      // Loading dialogs give way to the real one; wait for the real title.
      await dialog
        .locator('h3')
        .filter({ hasNotText: /^Loading/ })
        .waitFor();
      assert.ok(await focusedInDialog(page), `${label}: focus moved in`);
      assert.equal(
        await opener.evaluate((el) => !!el.closest('[inert][aria-hidden="true"]')),
        true,
        `${label}: the page behind is inert`,
      );
      for (let i = 0; i < 30; i += 1) {
        await page.keyboard.press(i % 3 === 2 ? 'Shift+Tab' : 'Tab');
        assert.ok(await focusedInDialog(page), `${label}: Tab ${i} stayed inside`);
      }
      await assertClean(page, `${label} dialog`);
      await page.screenshot({
        path: join(ARTIFACT_DIR, `a11y-${label.replace(/\W+/g, '-').toLowerCase()}-dialog.png`),
      });
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      assert.equal(await page.locator('[inert]').count(), 0, `${label}: nothing left inert`);
      assert.equal(
        await opener.evaluate((el) => el === document.activeElement),
        true,
        `${label}: focus back on the opener`,
      );
      // Opened with the mouse where the engine focuses no clicked button (the window's): back on the opener too.
      await page.evaluate(() => document.activeElement?.blur());
      await opener.dispatchEvent('click');
      await dialog
        .locator('h3')
        .filter({ hasNotText: /^Loading/ })
        .waitFor();
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      assert.equal(
        await opener.evaluate((el) => el === document.activeElement),
        true,
        `${label}, clicked: focus back on the opener`,
      );
    }
    await t.check();
    await t.close();
  });

  it('the Mine payout menu: opened and closed by keyboard, arrows move, focus returns', async () => {
    const t = await openPage(h, {
      scenario: { vault: 'unlocked', address: ME, accounts: ACCOUNTS },
      storage: { 'miner.optin': '1' },
      allowConsole: QUIET,
    });
    const { page } = t;
    await page.getByRole('button', { name: 'Mine', exact: true }).click();
    await shownPage(page, 'mine');
    const button = page.locator('.mine-dd-btn');
    await button.focus();
    await page.keyboard.press('Enter');
    const menu = page.locator('.mine-dd-menu[role="listbox"]');
    await menu.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-selected')), 'true');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('role')), 'option');
    await assertClean(page, 'mine menu open');
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    assert.equal(await button.evaluate((el) => el === document.activeElement), true);
    await t.close();
  });
});

// The payment flows walked with the keyboard at 420 × 760, one table of steps
// per flow: after each step the focus is where that step leads (never left on
// the page's body), what it shows is in view, what must be read is in a live
// region or an alert, nothing runs past its card or dialog, and axe-core finds
// nothing serious.
describe('the payment flows, step by step with the keyboard', () => {
  const gate = () => {
    let open;
    const opened = new Promise((r) => (open = r));
    return { open, opened };
  };
  const press = (key) => (t) => t.page.keyboard.press(key);
  async function walk(flow) {
    const t = await flow.open();
    await walkFlow(t, flow.name, flow.steps);
    await t.check();
    await t.close();
    h.node.reset();
  }

  const openWallet = async (t) => {
    await t.page.getByRole('button', { name: 'Wallet', exact: true }).click();
    await t.page.locator('.card .amount').first().waitFor();
  };
  const openerFocused = (label) => (t) =>
    t.page
      .locator('.summary-actions button')
      .filter({ hasText: new RegExp(`^${label}$`) })
      .focus();

  // The contrast of two CSS colours, as WCAG counts it.
  const contrast = (page, a, b) =>
    page.evaluate(
      ([x, y]) => {
        const lum = (c) => {
          const [r, g, b] = c
            .match(/[\d.]+/g)
            .slice(0, 3)
            .map((v) => Number(v) / 255);
          const lin = (v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
          return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
        };
        const [hi, lo] = [lum(x), lum(y)].sort((m, n) => n - m);
        return (hi + 0.05) / (lo + 0.05);
      },
      [a, b],
    );

  it('Lock, the password and Return, then "+": the focus follows each key', async () => {
    const adding = gate();
    let t;
    // The vault adds the account once the test lets it.
    const add = async () => {
      await adding.opened;
      return t.page.evaluate((address) => {
        const entry = { index: 2, label: 'Account 3', morv_address: address, eth_address: null, active: false };
        window.__fakeVault.accounts.push({ ...entry, hidden: false });
        return { ...entry, hidden: false };
      }, OTHER);
    };
    await walk({
      name: 'lock and unlock',
      open: async () => {
        t = await openPage(h, unlocked({ answers: { account_add: add } }));
        await shownPage(t.page, 'portfolio');
        return t;
      },
      steps: [
        {
          what: 'Lock with Enter',
          act: async (t) => {
            await t.page.getByRole('button', { name: /^Lock/ }).focus();
            await t.page.keyboard.press('Enter');
            await t.page.locator('.vault-gate[data-vault-state="locked"]').waitFor();
          },
          focus: '.vault-gate input[type="password"]',
        },
        {
          what: 'the password and Return',
          act: async (t) => {
            await t.page.keyboard.type('correct horse');
            await t.page.keyboard.press('Enter');
            await t.page.locator('.account-switcher').waitFor();
          },
          focus: '.nav [aria-current="page"]',
          check: async (t) => {
            const tab = t.page.locator('.nav [aria-current="page"]');
            assert.equal((await tab.textContent()).trim(), 'Portfolio');
            const [on, next, page] = await t.page.evaluate(() => {
              const s = (el) => getComputedStyle(el);
              const cur = document.querySelector('.nav-on');
              const other = document.querySelector('.nav-btn:not(.nav-on)');
              return [s(cur), s(other), s(document.body)].map((c) => [c.backgroundColor, c.color]);
            });
            assert.ok((await contrast(t.page, on[0], page[0])) >= 3, `the current tab against the page: ${on[0]}`);
            assert.ok((await contrast(t.page, on[1], next[1])) >= 3, `its text against the others': ${on[1]}`);
          },
        },
        {
          what: '"+" with Enter, while it adds',
          act: async (t) => {
            await tabTo(t.page, /^\+$/);
            await t.page.keyboard.press('Enter');
            await until(() => t.nativeCalls.some(([c]) => c === 'account_add'));
          },
          focus: '.account-add[aria-disabled="true"]',
        },
        {
          what: 'the new account',
          act: async (t) => {
            adding.open();
            await t.page.locator(`.account-switcher[title="${OTHER}"]`).waitFor();
          },
          focus: '.account-select',
          check: async (t) => assert.equal(await t.page.locator('.account-select').inputValue(), '2'),
        },
      ],
    });
  });

  it('send: review, confirm, the wait and the outcome', async () => {
    const broadcast = gate();
    const SENDING_HELD = 'Still sending — Escape closes this dialog once the send has an outcome.';
    // An exchange's deposit tag of 100 characters, all of it signed.
    const MEMO = `deposit ${'4417-2290-'.repeat(8)}ref:7Q2`.padEnd(100, 'Z');
    const dialog = (t) => t.page.locator('.modal[role="dialog"]');
    await walk({
      name: 'send',
      open: async () => {
        const t = await openPage(
          h,
          unlocked({
            answers: {
              ...SIGNING,
              sign_and_broadcast: () => broadcast.opened.then(() => SIGNING.sign_and_broadcast()),
            },
          }),
        );
        await openWallet(t);
        return t;
      },
      steps: [
        {
          what: 'opened with Enter, a bad address and amount typed',
          act: async (t) => {
            await openerFocused('Send')(t);
            await t.page.keyboard.press('Enter');
            await dialog(t)
              .locator('h3', { hasText: /^Send on/ })
              .waitFor();
            await tabTo(t.page, /^To$/);
            await t.page.keyboard.type('morv1nope');
            await tabTo(t.page, /^Amount/);
            await t.page.keyboard.type('1.2.3');
          },
          said: [
            ['status', 'Use a valid morv address for MORV Core.'],
            ['status', 'Enter a positive amount.'],
          ],
          focus: '[aria-label="Amount"]',
        },
        {
          what: 'reviewed with Enter',
          act: async (t) => {
            await tabTo(t.page, /^To$/);
            await t.page.keyboard.press('ControlOrMeta+A');
            await t.page.keyboard.type(OTHER);
            await tabTo(t.page, /^Amount/);
            await t.page.keyboard.press('ControlOrMeta+A');
            await t.page.keyboard.type('1.5');
            await tabTo(t.page, /^Memo/);
            await t.page.keyboard.type(MEMO);
            await tabTo(t.page, /^Review send$/);
            await t.page.keyboard.press('Enter');
          },
          focus: '.modal .fee-box',
          view: '.modal .fee-box',
          check: async (t) => {
            const memo = dialog(t).locator('[aria-label="Memo (optional)"]');
            assert.equal(await memo.inputValue(), MEMO);
            assert.ok(
              await memo.evaluate(
                (el) => el.scrollHeight <= el.clientHeight + 1 && el.scrollWidth <= el.clientWidth + 1,
              ),
              'the memo field shows all that was typed',
            );
            const review = dialog(t).locator('.fee-box');
            assert.equal(await review.locator('.review-memo code').textContent(), MEMO, 'the memo that will be signed');
            // The recipient in full, not clipped.
            assert.equal((await review.locator('.review-to-addr code').textContent()).trim(), OTHER);
            assert.doesNotMatch(await review.textContent(), /≈ 0 MORV/);
            assert.equal(
              await dialog(t).locator('.live-hint').filter({ hasText: /\S/ }).count(),
              0,
              'the hints went with the typing',
            );
          },
        },
        {
          what: 'confirmed with Enter, signing',
          act: async (t) => {
            await tabTo(t.page, /^Confirm — send 1\.5 MORV/);
            await t.page.keyboard.press('Enter');
            await until(() => t.nativeCalls.some(([c]) => c === 'sign_and_broadcast'));
          },
          focus: '.modal .send-go',
          check: async (t) => {
            assert.equal((await t.page.evaluate(() => document.activeElement.textContent)).trim(), 'Broadcasting…');
            assert.deepEqual(
              t.nativeCalls
                .filter(([c]) => c === 'sign_and_broadcast')
                .map(([, a]) => [a.req.intent?.to, a.req.intent?.amount, a.req.memo]),
              [[OTHER, '1500000', MEMO]],
            );
          },
        },
        {
          what: 'Escape while it signs',
          act: press('Escape'),
          said: [['status', SENDING_HELD]],
          focus: '.modal .send-go',
          view: '.modal .live-hint:last-child',
          check: async (t) => assert.equal(await dialog(t).count(), 1),
        },
        {
          what: 'the outcome',
          act: async (t) => {
            broadcast.open();
            await dialog(t).locator('.send-pending', { hasText: 'Submitted — confirming on-chain…' }).waitFor();
          },
          focus: '.modal .send-result',
          view: '.modal .send-result',
          check: async (t) => {
            assert.equal(await dialog(t).locator('.send-result .tx-copy').count(), 1, 'the hash with its copy button');
            assert.equal((await dialog(t).locator('.send-go').textContent()).trim(), 'Waiting for confirmation…');
            assert.equal((await dialog(t).locator('.live-hint').allInnerTexts()).join('').trim(), '', 'the hold ended');
          },
        },
        {
          what: 'Escape once it has an outcome, then opened again',
          act: async (t) => {
            await t.page.keyboard.press('Escape');
            await dialog(t).waitFor({ state: 'detached' });
            assert.equal(
              await t.page
                .locator('.summary-actions button', { hasText: /^Send$/ })
                .evaluate((el) => el === document.activeElement),
              true,
              'back on the opener',
            );
            await t.page.keyboard.press('Enter');
            await dialog(t).locator('.send-result', { hasText: 'Submitted' }).waitFor();
          },
          check: async (t) =>
            assert.equal(t.nativeCalls.filter(([c]) => c === 'sign_and_broadcast').length, 1, 'one broadcast'),
        },
      ],
    });
  });

  it('send: a review the node refuses', async () => {
    await walk({
      name: 'send refused',
      open: async () => {
        h.node.reply = (host, url) =>
          url.pathname.includes('/cosmos/auth/v1beta1/accounts/')
            ? { status: 500, statusText: 'Internal Server Error', body: 'boom' }
            : undefined;
        const t = await openPage(h, unlocked({ answers: SIGNING }));
        await openWallet(t);
        await openerFocused('Send')(t);
        await t.page.keyboard.press('Enter');
        await t.page.locator('.modal h3', { hasText: /^Send on/ }).waitFor();
        return t;
      },
      steps: [
        {
          what: 'reviewed with Enter, refused',
          act: async (t) => {
            await tabTo(t.page, /^To$/);
            await t.page.keyboard.type(OTHER);
            await tabTo(t.page, /^Amount/);
            await t.page.keyboard.type('1');
            await tabTo(t.page, /^Review send$/);
            await t.page.keyboard.press('Enter');
          },
          said: [['alert', '500 Internal Server Error']],
          focus: '.modal .send-go',
          view: '.modal .err',
          check: async (t) =>
            assert.equal((await t.page.evaluate(() => document.activeElement.textContent)).trim(), 'Review send'),
        },
      ],
    });
  });

  it('delegate from the validators page: review, confirm, and back on the Delegate of that validator', async () => {
    const VAL = (fill, moniker) => ({
      operator_address: on('morvvaloper', fill),
      tokens: '9000',
      status: 'BOND_STATUS_BONDED',
      description: { moniker },
      commission: { commission_rates: { rate: '0.05' } },
    });
    const dialog = (t) => t.page.locator('.modal[role="dialog"]');
    const beta = (t) => t.page.locator('.card[data-chain="morv"] .val-row', { hasText: 'Beta' });
    await walk({
      name: 'delegate',
      open: async () => {
        h.node.reply = (host, url) =>
          host === HOSTS.core_host && url.pathname.endsWith('/cosmos/staking/v1beta1/validators')
            ? { body: { validators: [VAL(1, 'Alpha'), VAL(2, 'Beta')] } }
            : undefined;
        const t = await openPage(h, unlocked({ answers: SIGNING }));
        await t.page.getByRole('button', { name: 'Validators', exact: true }).click();
        await shownPage(t.page, 'validators');
        await beta(t).waitFor();
        return t;
      },
      steps: [
        {
          what: 'opened with Enter on the second validator, reviewed with Enter',
          act: async (t) => {
            await beta(t).getByRole('button', { name: 'Delegate' }).focus();
            await t.page.keyboard.press('Enter');
            await dialog(t).getByText('Stake MORV to Beta.', { exact: false }).waitFor();
            await tabTo(t.page, /^Amount/);
            await t.page.keyboard.type('5');
            await tabTo(t.page, /^Review delegation$/);
            await t.page.keyboard.press('Enter');
          },
          focus: '.modal .fee-box',
          view: '.modal .fee-box',
        },
        {
          what: 'confirmed with Enter',
          act: async (t) => {
            await tabTo(t.page, /^Confirm — delegate 5 MORV$/);
            await t.page.keyboard.press('Enter');
            await dialog(t).locator('.send-result').waitFor();
          },
          said: [['status', 'Pending — not yet confirmed']],
          focus: '.modal .send-result',
          view: '.modal .send-result',
        },
        {
          // The directory is read again after the delegation: the list the dialog was opened from is drawn anew.
          what: 'closed with Escape',
          act: async (t) => {
            await t.page.keyboard.press('Escape');
            await dialog(t).waitFor({ state: 'detached' });
          },
          focus: '.card[data-chain="morv"] .val-row button',
          check: async (t) =>
            assert.equal(
              await beta(t)
                .getByRole('button', { name: 'Delegate' })
                .evaluate((el) => el === document.activeElement),
              true,
              "on Beta's Delegate",
            ),
        },
      ],
    });
  });

  it('the pending-transaction banner: what is read out, Re-send, Back, Cancel and Dismiss', async () => {
    const NOW = Date.parse('2026-03-01T12:00:00Z');
    const tracked = (nonce) => ({
      hash: `0x${String(nonce).repeat(64).slice(0, 64)}`,
      chainId: '1',
      nonce: String(nonce),
      to: '0x' + '11'.repeat(20),
      value: '5000000000000000',
      data: '0x',
      gasLimit: '21000',
      maxFeeWei: '30000000000',
      maxPriorityWei: '1000000000',
      sentAtMs: NOW - 10 * 60_000,
      from: OWNER,
    });
    const info = {
      chain_id: '1',
      nonce: '9',
      balance_wei: '1000000000000000000',
      base_fee_wei: '20000000000',
      max_priority_wei: '1000000000',
      code_present: false,
    };
    const banner = (t) => t.page.locator('.pending-tx-banner');
    const row = (t, nonce) => banner(t).locator(`[data-slot="1:${nonce}"]`);
    // Every text inside a live region or an alert, as it is now.
    const readOut = (t) => t.page.locator('[role="status"], [role="alert"], [aria-live]').allInnerTexts();
    // The replacement is sent only when the test lets it.
    const sending = gate();
    await walk({
      name: 'banner',
      open: async () => {
        const t = await openPage(
          h,
          unlocked({
            clock: NOW,
            storage: { 'wallet.pendingEthTxs': JSON.stringify([tracked(7), tracked(8)]) },
            answers: {
              eth_address: OWNER,
              eth_account_info: info,
              eth_sign_and_send: () => sending.opened.then(() => ({ hash: '0x' + 'ab'.repeat(32) })),
            },
          }),
        );
        await openWallet(t);
        return t;
      },
      steps: [
        {
          what: 'two stuck transactions, a minute later',
          act: async (t) => {
            await row(t, 8).getByText('Re-sending costs up to', { exact: false }).waitFor();
            await row(t, 7).getByText('10 min ago', { exact: false }).waitFor();
            // Whatever changes inside a live region from here on is read out.
            await t.page.evaluate(() => {
              window.__readOut = [];
              new MutationObserver((list) => {
                for (const m of list) {
                  const live = (m.target.nodeType === 1 ? m.target : m.target.parentElement)?.closest(
                    '[role="status"], [role="alert"], [aria-live]',
                  );
                  if (live) window.__readOut.push(`${live.parentElement?.className} › ${live.textContent}`);
                }
              }).observe(document.body, { subtree: true, childList: true, characterData: true });
            });
            await t.context.clock.fastForward(60_000);
            await row(t, 7).getByText('11 min ago', { exact: false }).waitFor();
          },
          said: [['status', '2 transactions have not confirmed yet']],
          check: async (t) => {
            assert.deepEqual(await t.page.evaluate(() => window.__readOut), [], 'the clock is not read out');
            for (const text of await readOut(t)) assert.doesNotMatch(text, /min ago|costs up to/);
          },
        },
        {
          what: 'Re-send with Enter',
          act: async (t) => {
            await row(t, 7).getByRole('button', { name: 'Re-send at a higher fee' }).focus();
            await t.page.keyboard.press('Enter');
          },
          focus: '.pending-tx-review',
          view: '.pending-tx-review',
        },
        {
          what: 'Back with Enter',
          act: async (t) => {
            await tabTo(t.page, /^Back$/);
            await t.page.keyboard.press('Enter');
          },
          focus: '[data-slot="1:7"] button[name="speedup"]',
          check: async (t) => assert.equal(await banner(t).locator('.pending-tx-review').count(), 0),
        },
        {
          what: 'Re-send with Enter, the review left until it expires',
          act: async (t) => {
            await t.page.keyboard.press('Enter');
            await banner(t).locator('.pending-tx-review').waitFor();
            await t.context.clock.fastForward(61_000);
          },
          said: [['alert', 'This review expired with the fee hints it froze — nothing was signed.']],
          focus: '.pending-tx-note[role="alert"] button',
          check: async (t) => assert.equal(await banner(t).locator('.pending-tx-review').count(), 0),
        },
        {
          what: 'Review again with Enter',
          act: (t) => t.page.keyboard.press('Enter'),
          focus: '.pending-tx-review',
          view: '.pending-tx-review',
        },
        {
          what: 'Back with Enter, from the review made again',
          act: async (t) => {
            await tabTo(t.page, /^Back$/);
            await t.page.keyboard.press('Enter');
          },
          focus: '[data-slot="1:7"] button[name="speedup"]',
        },
        {
          what: 'Cancel, then Confirm, with Enter: sending',
          act: async (t) => {
            await tabTo(t.page, /^Cancel this slot$/);
            await t.page.keyboard.press('Enter');
            await banner(t).locator('.pending-tx-review').waitFor();
            await tabTo(t.page, /^Confirm cancel$/);
            await t.page.keyboard.press('Enter');
            await until(() => t.nativeCalls.some(([c]) => c === 'eth_sign_and_send'));
          },
          focus: '.pending-tx-review button',
          check: async (t) =>
            assert.equal((await t.page.evaluate(() => document.activeElement.textContent)).trim(), 'Sending…'),
        },
        {
          what: 'the cancel sent',
          act: () => sending.open(),
          said: [
            ['status', 'Cancellation sent at nonce 7'],
            ['status', 'A transaction has not confirmed yet'],
          ],
          focus: '.pending-tx-banner [role="status"][tabindex="-1"]',
          view: '.pending-tx-banner .pending-tx-note',
          check: async (t) =>
            assert.deepEqual(
              t.nativeCalls.filter(([c]) => c === 'eth_sign_and_send').map(([, a]) => [a.req.nonce, a.req.value]),
              [['7', '0']],
            ),
        },
        {
          what: 'Dismiss the last with Enter',
          act: async (t) => {
            await row(t, 8).getByRole('button', { name: 'Dismiss' }).focus();
            await t.page.keyboard.press('Enter');
            await row(t, 8).waitFor({ state: 'detached' });
          },
          focus: 'button:not(.pending-tx-banner button), a, input, select',
        },
      ],
    });
  });

  it('payment records beside the swap: the transaction id to quote, Retry and OK', async () => {
    const PAID = '0x' + 'be'.repeat(32);
    const record = (payTx, nonce, extra) => ({
      payTx,
      rail: 'eth-cosmos',
      target: 'USDC',
      amount: '0.002',
      cosmos: on('bridge', 7),
      owner: OWNER,
      at: 1,
      nonce,
      chainId: '1',
      txs: [{ hash: payTx, kind: 'payment' }],
      ...extra,
    });
    const records = [
      record('0x' + 'ca'.repeat(32), '3', { phase: 'cancelled' }),
      record(PAID, '4', { phase: 'sent', landed: PAID }),
    ];
    const dialog = (t) => t.page.locator('.modal[role="dialog"]');
    await walk({
      name: 'records',
      open: async () => {
        // The service cannot be reached: the delivery is not asked.
        h.node.reply = (host, url) =>
          host === HOSTS.bridge_host && url.pathname.startsWith('/native-vault/')
            ? { status: 503, body: { message: 'busy' } }
            : undefined;
        const t = await openPage(
          h,
          unlocked({
            storage: { 'wallet.pendingVaultSettles': JSON.stringify(records) },
            answers: { eth_address: OWNER, eth_tx_status: fails('could not reach the node') },
          }),
        );
        await openWallet(t);
        await t.page
          .locator('.summary-actions button')
          .filter({ hasText: /^Swap$/ })
          .focus();
        await t.page.keyboard.press('Enter');
        await dialog(t).locator('h3', { hasText: 'Swap' }).waitFor();
        return t;
      },
      steps: [
        {
          what: 'a record to retry and one that ended',
          act: (t) => dialog(t).locator('.swap-settle-closed').waitFor(),
          check: async (t) => {
            const tx = dialog(t).locator('.settle-tx');
            assert.equal(await tx.locator('code').textContent(), PAID, 'the whole id');
            assert.equal(await tx.getByRole('button', { name: 'copy the transaction id' }).count(), 1);
          },
        },
        {
          what: 'Retry with Enter, not credited',
          act: async (t) => {
            await tabTo(t.page, /^Retry delivery$/);
            await t.page.keyboard.press('Enter');
          },
          said: [['status', `quote this id to support: ${PAID}`]],
          check: async (t) => {
            await dialog(t).getByRole('button', { name: 'Retry delivery' }).waitFor();
            assert.equal(
              await t.page.evaluate(() => document.activeElement?.textContent?.trim()),
              'Retry delivery',
              'the button kept the focus',
            );
          },
        },
        {
          what: 'OK with Enter on the one that ended',
          act: async (t) => {
            await tabTo(t.page, /^OK$/);
            await t.page.keyboard.press('Enter');
            await dialog(t).locator('.swap-settle-closed').waitFor({ state: 'detached' });
          },
          focus: '.modal button, .modal input',
        },
      ],
    });
  });
});
