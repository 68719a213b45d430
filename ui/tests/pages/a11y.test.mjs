// Accessibility in a real browser: axe-core over every page and dialog in its
// main states (no "serious" or "critical" finding), dialogs modal for the
// keyboard, and a send done with the keyboard alone.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';
import { bech32 } from '@scure/base';
import { ARTIFACT_DIR, HOSTS, fails, openPage, overflowing, seriousViolations, shownPage, until, useHarness } from './harness.mjs';

const on = (prefix, fill) => bech32.encode(prefix, bech32.toWords(new Uint8Array(20).fill(fill)));
const ME = on('morv', 7);
const OTHER = on('morv', 9);
const HASH = 'C0FFEE'.repeat(10) + 'ABCD';
const ACCOUNTS = [
  { index: 0, label: 'Account 1', morv_address: ME, eth_address: null, active: true, hidden: false },
  { index: 1, label: 'Savings', morv_address: on('morv', 8), eth_address: null, active: false, hidden: false },
];
const TABS = ['Portfolio', 'Wallet', 'Rewards', 'Staking', 'Validators', 'Vaults', 'Fund', 'Mine', 'Provider', 'Policy'];
const QUIET = [/Failed to load resource/];
const SIGNING = {
  simulate: { gas_used: '100000' },
  sign_and_broadcast: () => ({ txhash: HASH, code: 0, raw_log: '', pending: true }),
};

const h = useHarness();

// An unlisted token anyone can send to any address: its denomination is long and unbreakable.
const LONG_DENOM = `factory/${on('morv', 3)}/u${'averyverylongtokenname'.repeat(3)}`;
const ADDRESSES = JSON.parse(readFileSync(resolve(fileURLToPath(new URL('.', import.meta.url)), '../../../config/addresses.json'), 'utf8'));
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

/** The core chain holds MORV and the long token; everything else answers as the mock node does. */
const longDenomNode = (host, url) =>
  host === HOSTS.core_host && url.pathname.includes('/cosmos/bank/v1beta1/balances/')
    ? { body: { balances: [{ denom: 'umorv', amount: '1834567120000' }, { denom: LONG_DENOM, amount: '5000000' }] } }
    : undefined;
const unlocked = (extra = {}) => ({ scenario: { vault: 'unlocked', address: ME, accounts: ACCOUNTS }, allowConsole: QUIET, ...extra });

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
    const t = await openPage(h, { scenario: { vault: 'unlocked', address: ME, accounts: ACCOUNTS }, storage: { 'miner.optin': '1' }, allowConsole: QUIET });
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
    ['vault gate, generated phrase', async () => {
      const t = await openPage(h, { scenario: { vault: 'absent' } });
      await t.page.getByRole('button', { name: 'Generate recovery phrase' }).click();
      await t.page.locator('textarea[readonly]').waitFor();
      return t;
    }],
    ...[['import phrase', 'Recovery phrase'], ['import private key', 'Private key']].map(([mode, label]) => [`vault gate, ${mode}`, async () => {
      const t = await openPage(h, { scenario: { vault: 'absent' } });
      await t.page.getByRole('button', { name: mode.replace(/^i/, 'I'), exact: true }).click();
      await t.page.locator('.modal-label', { hasText: label }).first().waitFor();
      return t;
    }]),
    ['wallet, a long denomination', async () => {
      h.node.reply = longDenomNode;
      const t = await openPage(h, unlocked());
      await t.page.getByRole('button', { name: 'Wallet', exact: true }).click();
      await t.page.locator('.card .other-coin').first().waitFor();
      return t;
    }],
    ['send, a long denomination', async () => {
      h.node.reply = longDenomNode;
      const t = await openPage(h, unlocked());
      await t.page.getByRole('button', { name: 'Wallet', exact: true }).click();
      await t.page.locator('.card[data-chain="morv"] .other-coin').waitFor();
      await t.page.locator('.card[data-chain="morv"] .btn-row button', { hasText: /^Send$/ }).click();
      const dialog = t.page.locator('.modal[role="dialog"]');
      await dialog.locator('.modal-label', { hasText: 'Asset' }).waitFor();
      await dialog.locator('.chip', { hasText: 'factory' }).click();
      return t;
    }],
    ['portfolio, a long denomination', async () => {
      h.node.reply = longDenomNode;
      const ledger = [{ denom: LONG_DENOM, amount: 5, costUsd: 10, ts: Date.parse('2026-01-05T09:00:00Z'), kind: 'swap' }];
      const t = await openPage(h, unlocked({ storage: { 'portfolio.denom': 'USD' }, answers: { basis_load: () => JSON.stringify(ledger) } }));
      await shownPage(t.page, 'portfolio');
      await t.page.locator('.portfolio-unpriced .stake-row', { hasText: 'factory' }).waitFor();
      await t.page.locator('.portfolio-pnl-left-out').waitFor();
      return t;
    }],
    ['vaults, activation panels', async () => {
      h.node.reply = (host, url) => {
        const path = decodeURIComponent(url.pathname);
        if (host !== HOSTS.bridge_host || !path.startsWith('/native-vault/eth-user-provision/')) return undefined;
        const [cosmos, , hostId] = path.slice('/native-vault/eth-user-provision/'.length).split('/');
        return { body: { provisioning: provisioning(cosmos, hostId) } };
      };
      const info = { chain_id: '1', nonce: '0', balance_wei: '0', base_fee_wei: '1', max_priority_wei: '1', code_present: false };
      const t = await openPage(h, unlocked({ answers: { eth_address: OWNER, eth_account_info: info, eth_estimate_gas: fails('execution reverted') } }));
      await t.page.getByRole('button', { name: 'Vaults', exact: true }).click();
      await shownPage(t.page, 'vaults');
      await t.page.getByText('No vault deployed for your identity yet', { exact: false }).waitFor();
      await t.page.locator('.vault-row', { hasText: 'Call' }).nth(1).waitFor();
      return t;
    }],
    ['portfolio, offline', async () => {
      h.node.reply = () => ({ drop: true });
      const t = await openPage(h, unlocked({ storage: { 'portfolio.denom': 'USD' }, answers: { eth_address: OWNER, eth_account_info: fails('could not reach the node') } }));
      await shownPage(t.page, 'portfolio');
      await t.page.locator('.portfolio-wait', { hasText: 'cannot reach chain' }).waitFor();
      assert.equal(await t.page.locator('.portfolio-total').innerText(), '—');
      return t;
    }],
  ];

  it('every value fits its card at 420 px and nothing serious is found, in the states that stretch a page', async () => {
    const all = findings();
    const wide = {};
    for (const [what, open] of STATES) {
      const t = await open();
      await all.add(t.page, what);
      const over = await overflowing(t.page);
      if (over.length) wide[what] = over;
      await t.page.screenshot({ path: join(ARTIFACT_DIR, `a11y-${what.replace(/\W+/g, '-')}.png`), fullPage: true });
      await t.close();
      h.node.reset();
    }
    assert.deepEqual(wide, {});
    all.assertNone();
  });

  it('every wallet dialog is modal: focus inside, Tab cycles, the page behind inert, Escape returns focus', async () => {
    const t = await openPage(h, { scenario: { vault: 'unlocked', address: ME, accounts: ACCOUNTS }, answers: SIGNING, allowConsole: QUIET });
    const { page } = t;
    await page.getByRole('button', { name: 'Wallet', exact: true }).click();
    await page.locator('.card .amount').first().waitFor();
    const labels = await page.locator('.summary-actions button:not([disabled])').allTextContents();
    const dialogs = labels.map((l) => l.trim()).filter((l) => l !== '↻ Refresh');
    assert.ok(dialogs.includes('Send') && dialogs.includes('Receive') && dialogs.includes('History'), dialogs.join('|'));
    for (const label of dialogs) {
      // By text, not role: behind an open dialog the opener is hidden from the accessibility tree.
      const opener = page.locator('.summary-actions button').filter({ hasText: new RegExp(`^${label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) });
      await opener.focus();
      await page.keyboard.press('Enter');
      const dialog = page.locator('.modal[role="dialog"]');
      await dialog.waitFor();
      // Loading dialogs give way to the real one; wait for the real title.
      await dialog.locator('h3').filter({ hasNotText: /^Loading/ }).waitFor();
      assert.ok(await focusedInDialog(page), `${label}: focus moved in`);
      assert.equal(await opener.evaluate((el) => !!el.closest('[inert][aria-hidden="true"]')), true, `${label}: the page behind is inert`);
      for (let i = 0; i < 30; i += 1) {
        await page.keyboard.press(i % 3 === 2 ? 'Shift+Tab' : 'Tab');
        assert.ok(await focusedInDialog(page), `${label}: Tab ${i} stayed inside`);
      }
      await assertClean(page, `${label} dialog`);
      await page.screenshot({ path: join(ARTIFACT_DIR, `a11y-${label.replace(/\W+/g, '-').toLowerCase()}-dialog.png`) });
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      assert.equal(await page.locator('[inert]').count(), 0, `${label}: nothing left inert`);
      assert.equal(await opener.evaluate((el) => el === document.activeElement), true, `${label}: focus back on the opener`);
    }
    await t.check();
    await t.close();
  });

  it('the Mine payout menu: opened and closed by keyboard, arrows move, focus returns', async () => {
    const t = await openPage(h, { scenario: { vault: 'unlocked', address: ME, accounts: ACCOUNTS }, storage: { 'miner.optin': '1' }, allowConsole: QUIET });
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
  /** What has the focus, said so a failure can be read. */
  const focusIs = (page, selector) => page.evaluate((sel) => document.activeElement?.matches(sel) ?? false, selector);
  const focusedText = (page) =>
    page.evaluate(() => {
      const a = document.activeElement;
      return !a || a === document.body ? 'the page body' : `${a.tagName.toLowerCase()}.${a.className} "${(a.getAttribute('aria-label') || a.textContent || '').trim().slice(0, 60)}"`;
    });
  /** The element is inside the window and inside the dialog's visible area, when it is in one. */
  const inView = (page, selector) =>
    page.locator(selector).first().evaluate((el) => {
      const r = el.getBoundingClientRect();
      const box = el.closest('.modal')?.getBoundingClientRect() ?? { top: 0, bottom: innerHeight };
      return r.height > 0 && r.top >= Math.max(0, box.top) - 1 && r.bottom <= Math.min(innerHeight, box.bottom) + 1;
    });
  /** Presses Tab until the focus is on a control whose text or name matches. */
  const tabTo = async (page, name) => {
    for (let i = 0; i < 60; i += 1) {
      const at = await page.evaluate(() => (document.activeElement?.getAttribute('aria-label') || document.activeElement?.textContent || '').trim());
      if (name.test(at)) return;
      await page.keyboard.press('Tab');
    }
    assert.fail(`Tab never reached ${name}`);
  };
  const press = (key) => (t) => t.page.keyboard.press(key);
  const gate = () => {
    let open;
    const opened = new Promise((r) => (open = r));
    return { open, opened };
  };

  async function walk(flow) {
    const t = await flow.open();
    const all = findings();
    const wide = {};
    for (const step of flow.steps) {
      const what = `${flow.name}: ${step.what}`;
      await step.act(t);
      for (const [role, text] of step.said ?? []) await t.page.locator(`[role="${role}"]`, { hasText: text }).first().waitFor();
      if (step.focus) {
        await until(() => focusIs(t.page, step.focus)).catch(async () => assert.fail(`${what}: focus on ${await focusedText(t.page)}, not ${step.focus}`));
      }
      if (step.view) assert.ok(await inView(t.page, step.view), `${what}: ${step.view} in view`);
      await step.check?.(t);
      await all.add(t.page, what);
      const over = await overflowing(t.page);
      if (over.length) wide[what] = over;
      await t.page.screenshot({ path: join(ARTIFACT_DIR, `a11y-${what.replace(/\W+/g, '-')}.png`) });
    }
    assert.deepEqual(wide, {});
    all.assertNone();
    await t.check();
    await t.close();
    h.node.reset();
  }

  const openWallet = async (t) => {
    await t.page.getByRole('button', { name: 'Wallet', exact: true }).click();
    await t.page.locator('.card .amount').first().waitFor();
  };
  const openerFocused = (label) => (t) => t.page.locator('.summary-actions button').filter({ hasText: new RegExp(`^${label}$`) }).focus();

  it('send: review, confirm, the wait and the outcome', async () => {
    const broadcast = gate();
    const SENDING_HELD = 'Still sending — Escape closes this dialog once the send has an outcome.';
    const dialog = (t) => t.page.locator('.modal[role="dialog"]');
    await walk({
      name: 'send',
      open: async () => {
        const t = await openPage(h, unlocked({
          answers: { ...SIGNING, sign_and_broadcast: () => broadcast.opened.then(() => SIGNING.sign_and_broadcast()) },
        }));
        await openWallet(t);
        return t;
      },
      steps: [
        {
          what: 'opened with Enter, a bad address and amount typed',
          act: async (t) => {
            await openerFocused('Send')(t);
            await t.page.keyboard.press('Enter');
            await dialog(t).locator('h3', { hasText: /^Send on/ }).waitFor();
            await tabTo(t.page, /^To$/);
            await t.page.keyboard.type('morv1nope');
            await tabTo(t.page, /^Amount/);
            await t.page.keyboard.type('1.2.3');
          },
          said: [['status', 'Use a valid morv address for MORV Core.'], ['status', 'Enter a positive amount.']],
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
            await tabTo(t.page, /^Review send$/);
            await t.page.keyboard.press('Enter');
          },
          focus: '.modal .fee-box',
          view: '.modal .fee-box',
          check: async (t) => {
            const review = dialog(t).locator('.fee-box');
            // The recipient in full, not clipped.
            assert.equal((await review.locator('.review-to-addr code').textContent()).trim(), OTHER);
            assert.doesNotMatch(await review.textContent(), /≈ 0 MORV/);
            assert.equal(await dialog(t).locator('.live-hint').filter({ hasText: /\S/ }).count(), 0, 'the hints went with the typing');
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
              t.nativeCalls.filter(([c]) => c === 'sign_and_broadcast').map(([, a]) => [a.req.intent?.to, a.req.intent?.amount]),
              [[OTHER, '1500000']],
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
            assert.equal((await dialog(t).locator('.live-hint').allInnerTexts()).join('').trim(), '', 'the hold ended');
          },
        },
        {
          what: 'Escape once it has an outcome, then opened again',
          act: async (t) => {
            await t.page.keyboard.press('Escape');
            await dialog(t).waitFor({ state: 'detached' });
            assert.equal(await t.page.locator('.summary-actions button', { hasText: /^Send$/ }).evaluate((el) => el === document.activeElement), true, 'back on the opener');
            await t.page.keyboard.press('Enter');
            await dialog(t).locator('.send-result', { hasText: 'Submitted' }).waitFor();
          },
          check: async (t) => assert.equal(t.nativeCalls.filter(([c]) => c === 'sign_and_broadcast').length, 1, 'one broadcast'),
        },
      ],
    });
  });
});
