// Accessibility in a real browser: axe-core over every page and dialog in its
// main states (no "serious" or "critical" finding), dialogs modal for the
// keyboard, and a send done with the keyboard alone.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { bech32 } from '@scure/base';
import { ARTIFACT_DIR, openPage, seriousViolations, shownPage, useHarness } from './harness.mjs';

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
