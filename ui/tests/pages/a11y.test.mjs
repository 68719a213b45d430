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
import { ARTIFACT_DIR, HOSTS, fails, openPage, overflowing, seriousViolations, shownPage, useHarness } from './harness.mjs';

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
      const t = await openPage(h, unlocked({ storage: { 'portfolio.denom': 'USD' }, answers: basisFiles({ stored: JSON.stringify(ledger) }).answers }));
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

  it('sends with the keyboard alone: open, fill, review, confirm, then Escape keeps the result and the × closes', async () => {
    const t = await openPage(h, { scenario: { vault: 'unlocked', address: ME, accounts: ACCOUNTS }, answers: SIGNING, allowConsole: QUIET });
    const { page } = t;
    await page.getByRole('button', { name: 'Wallet', exact: true }).click();
    await page.locator('.card .amount').first().waitFor();
    const send = page.locator('.summary-actions button').filter({ hasText: /^Send$/ });
    await send.focus();
    await page.keyboard.press('Enter');
    const dialog = page.locator('.modal[role="dialog"]');
    await dialog.locator('h3', { hasText: /^Send on/ }).waitFor();

    // Tab to a field by its label, then type: no pointer anywhere.
    const tabTo = async (test) => {
      for (let i = 0; i < 40; i += 1) {
        if (await page.evaluate(test)) return;
        await page.keyboard.press('Tab');
      }
      assert.fail(`never reached: ${test}`);
    };
    await tabTo(() => document.activeElement?.getAttribute('aria-label') === 'To');
    await page.keyboard.type(OTHER);
    await tabTo(() => /amount/i.test(document.activeElement?.getAttribute('aria-label') ?? ''));
    await page.keyboard.type('1.5');
    await tabTo(() => document.activeElement?.textContent?.trim() === 'Review send');
    await page.keyboard.press('Enter');
    const review = dialog.locator('.fee-box');
    await review.waitFor();
    // The recipient in full, not clipped, in the review.
    assert.equal((await review.locator('.review-to-addr code').textContent()).trim(), OTHER);
    assert.doesNotMatch(await review.textContent(), /≈ 0 MORV/);
    await assertClean(page, 'send, reviewed');
    await page.screenshot({ path: join(ARTIFACT_DIR, 'a11y-send-reviewed.png') });
    await tabTo(() => /^Confirm — send 1\.5 MORV/.test(document.activeElement?.textContent?.trim() ?? ''));
    await page.keyboard.press('Enter');
    await dialog.locator('.send-pending').waitFor();
    assert.deepEqual(
      t.nativeCalls.filter(([c]) => c === 'sign_and_broadcast').map(([, a]) => [a.req.intent?.to, a.req.intent?.amount]),
      [[OTHER, '1500000']],
    );
    await assertClean(page, 'send, submitted');
    // What was sent stays on screen: Escape does not take it away; the dialog's own × does.
    await page.keyboard.press('Escape');
    assert.equal(await dialog.locator('.send-pending').count(), 1);
    await tabTo(() => document.activeElement?.getAttribute('aria-label') === 'close');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await send.evaluate((el) => el === document.activeElement), true);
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
