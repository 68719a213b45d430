// The policy page and the pending-transaction banner in a real browser, the
// native side answered per command: the safe address saved with the vault
// password, the sweeps with the Cosmos one failing, retiring and restoring
// accounts, and fee replacement offered only for the active account's own
// transactions.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { bech32 } from '@scure/base';
import { ARTIFACT_DIR, HOSTS, fails, openPage, shownPage, until, useHarness } from './harness.mjs';

const on = (prefix, fill) => bech32.encode(prefix, bech32.toWords(new Uint8Array(20).fill(fill)));
const ME = on('morv', 7);
const SECOND = on('morv', 8);
const SAFE_COSMOS = on('cosmos', 3);
const SAFE_ETH = '0x' + '5a'.repeat(20);
const ME_ETH = '0x' + 'Ab'.repeat(20);
const SECOND_ETH = '0x' + 'cD'.repeat(20);
const PASSWORD = 'correct horse';
const POLYGON_RPC = `https://${HOSTS.polygon_rpc_host}`;

const h = useHarness();

const sent = (t, cmd) => t.nativeCalls.filter(([c]) => c === cmd).map(([, a]) => a);

describe('policy page', () => {
  it('saves the safe address, runs every sweep though the Cosmos one fails, and retires an account', async () => {
    let safe = { cosmos: null, eth: null };
    const accounts = [
      { index: 0, label: 'Account 1', morv_address: ME, eth_address: ME_ETH, active: true, hidden: false },
      { index: 1, label: 'Savings', morv_address: SECOND, eth_address: SECOND_ETH, active: false, hidden: false },
      { index: 2, label: 'Old', morv_address: on('morv', 9), eth_address: null, active: false, hidden: true },
    ];
    // Zidad's node is down; the core chain answers with its default balance.
    h.node.reply = (host, url) =>
      host === HOSTS.zidad_host && url.pathname.includes('/bank/') ? { status: 503, body: {} } : undefined;
    const t = await openPage(h, {
      scenario: { address: ME, accounts },
      allowConsole: [/Failed to load resource/],
      answers: {
        accounts_list: () => accounts.map((a) => ({ ...a })),
        get_safe_address: () => safe,
        set_safe_address: ({ req }) => {
          if (req.password !== PASSWORD) throw 'wrong password';
          safe = { cosmos: req.cosmos, eth: req.eth };
        },
        emergency_sweep: fails('no safe cosmos address is set'),
        emergency_sweep_eth: ({ rpc }) =>
          rpc === null
            ? { to: SAFE_ETH, value_wei: '420000000000000', hash: '0x' + 'e1'.repeat(32), error: null }
            : { to: SAFE_ETH, value_wei: '0', hash: null, error: 'nothing to sweep after the gas reserve' },
        account_retire: ({ index, hidden }) => {
          accounts[index].hidden = hidden;
        },
      },
    });
    const { page } = t;
    await shownPage(page);
    await page.getByRole('button', { name: 'Policy', exact: true }).click();
    await shownPage(page, 'policy');
    await page.getByText('Set a safe address above first.').waitFor();

    // Save: disabled until an address and the password are given.
    const save = page.getByRole('button', { name: 'Save safe address' });
    await page.getByPlaceholder('vault password').fill(PASSWORD);
    assert.equal(await save.isDisabled(), true, 'both addresses blank');
    await page.getByPlaceholder('0x…', { exact: true }).fill(`  ${SAFE_ETH} `);
    await page.getByPlaceholder('vault password').fill('wrong one');
    await save.click();
    await page.locator('.policy-safe .err', { hasText: 'wrong password' }).waitFor();
    await page.getByPlaceholder('vault password').fill(PASSWORD);
    await save.click();
    await page.getByText('Safe address saved.').waitFor();
    assert.deepEqual(sent(t, 'set_safe_address').at(-1), { req: { cosmos: null, eth: SAFE_ETH, password: PASSWORD } });
    assert.equal(await page.getByPlaceholder('vault password').inputValue(), '');
    assert.equal(
      await page.getByPlaceholder('0x…', { exact: true }).inputValue(),
      SAFE_ETH,
      'reloaded from the native side',
    );

    // Sweep: confirm step, then one row per outcome.
    await page.getByRole('button', { name: 'Emergency sweep to safe…' }).click();
    await page.getByRole('button', { name: 'Confirm — sweep everything' }).click();
    const rows = page.locator('.policy-result');
    await rows.nth(3).waitFor();
    assert.deepEqual(await rows.allInnerTexts().then((r) => r.map((x) => x.replace(/\s+/g, ' ').trim())), [
      'Cosmos chains no safe cosmos address is set',
      'ETH / EVM · Ethereum swept 420000000000000 wei',
      'ETH / EVM · Polygon nothing to sweep after the gas reserve',
      'Zidad · zidad not read — 503',
    ]);
    await page.getByText('1 chain could not be read, so nothing was swept from it', { exact: false }).waitFor();
    assert.deepEqual(sent(t, 'emergency_sweep'), [
      {
        legs: [
          {
            prefix: 'morv',
            rest: `https://${HOSTS.core_host}/api`,
            chain_id: 'morv-1',
            account_number: '0',
            sequence: '0',
            denom: 'umorv',
            amount: '1234565890',
            fee_denom: 'umorv',
            fee_amount: '2000',
            gas_limit: '200000',
          },
        ],
      },
    ]);
    assert.deepEqual(sent(t, 'emergency_sweep_eth'), [{ rpc: null }, { rpc: POLYGON_RPC }]);
    await page.setViewportSize({ width: 420, height: 760 });
    await page.screenshot({ path: join(ARTIFACT_DIR, 'policy-native-420x760.png') });

    // Accounts: retire the idle one, restore the hidden one.
    const row = (i) => page.locator(`.policy-account[data-index="${i}"]`);
    assert.match(await row(0).innerText(), /Account 1 · active/);
    await row(1).getByRole('button', { name: 'retire' }).click();
    await row(1).getByText('retired').waitFor();
    await row(2).getByRole('button', { name: 'restore' }).click();
    await row(2).getByText('idle').waitFor();
    assert.deepEqual(sent(t, 'account_retire'), [
      { index: 1, hidden: true },
      { index: 2, hidden: false },
    ]);
    // Switching from the list: the rows of both accounts change, in either direction.
    await row(2).getByRole('button', { name: 'switch' }).click();
    await row(2).getByText('active').waitFor();
    assert.match(await row(0).innerText(), /Account 1 · idle/);
    await row(0).getByRole('button', { name: 'switch' }).click();
    await row(0).getByText('active').waitFor();
    assert.match(await row(2).innerText(), /Old · idle/);
    assert.match(await row(1).innerText(), /Savings · retired/);
    assert.deepEqual(sent(t, 'account_select'), [{ index: 2 }, { index: 0 }]);
    await page.screenshot({ path: join(ARTIFACT_DIR, 'policy-native-420x760-full.png'), fullPage: true });
    await t.check();
    await t.close();
  });

  it('outside the unlocked vault shows only its notice', async () => {
    const t = await openPage(h, {
      scenario: { vault: 'view-only', address: ME },
      answers: { get_safe_address: { cosmos: null, eth: null } },
    });
    await shownPage(t.page);
    await t.page.getByRole('button', { name: 'Policy', exact: true }).click();
    await t.page
      .getByText('Unlock the device vault to manage recovery & policy — signing is disabled in view-only.')
      .waitFor();
    assert.equal(sent(t, 'get_safe_address').length, 0);
    await t.close();
  });
});

describe('pending-transaction banner', () => {
  const NOW = Date.UTC(2026, 0, 5, 10, 0, 0);
  const entry = (over) => ({
    hash: '0x' + '12'.repeat(32),
    chainId: '1',
    nonce: '7',
    to: '0x' + '11'.repeat(20),
    value: '5',
    data: '0xdead',
    gasLimit: '50000',
    maxFeeWei: '100000000000',
    maxPriorityWei: '10',
    sentAtMs: NOW - 5 * 60_000,
    from: ME_ETH,
    ...over,
  });

  it('re-sends or cancels only the active account’s own entries', async () => {
    const accounts = [
      { index: 0, label: 'Account 1', morv_address: ME, eth_address: ME_ETH, active: true, hidden: false },
      { index: 1, label: 'Savings', morv_address: SECOND, eth_address: SECOND_ETH, active: false, hidden: false },
    ];
    const mine = entry({});
    const theirs = entry({
      hash: '0x' + '34'.repeat(32),
      chainId: '137',
      nonce: '3',
      rpc: POLYGON_RPC,
      from: SECOND_ETH,
      sentAtMs: NOW - 3 * 60_000,
    });
    const fresh = entry({ hash: '0x' + '56'.repeat(32), nonce: '8', sentAtMs: NOW - 30_000 });
    let hashes = 0;
    let activeEth = ME_ETH;
    const t = await openPage(h, {
      clock: NOW,
      scenario: { address: ME, accounts },
      // The Portfolio tab behind the banner reads Ethereum holdings the mock does not answer.
      allowConsole: [/Failed to load resource/],
      storage: { 'wallet.pendingEthTxs': JSON.stringify([fresh, theirs, mine]) },
      answers: {
        eth_address: () => activeEth,
        eth_account_info: {
          chain_id: '1',
          nonce: '7',
          balance_wei: '1',
          base_fee_wei: '200',
          max_priority_wei: '5',
          code_present: false,
        },
        eth_sign_and_send: () => ({ hash: `0x${String(++hashes).repeat(64)}` }),
      },
    });
    const { page } = t;
    // Page time stands still (its timers keep running): what counts as stuck
    // is decided at NOW, however long the machine takes over the steps.
    await t.context.clock.setFixedTime(NOW);
    const banner = page.locator('.pending-tx-banner');
    await banner.getByText('2 transactions have not confirmed yet').waitFor();
    const mineRow = banner.locator('[data-slot="1:7"]');
    const theirRow = banner.locator('[data-slot="137:3"]');
    assert.equal(await banner.locator('[data-slot="1:8"]').count(), 0, 'younger than 90 s');
    // The rows are drawn before the active account's Ethereum address has
    // answered; its own row offers its actions once it has.
    await mineRow.getByText(/Re-sending costs up to/).waitFor();
    assert.match(
      await mineRow.innerText(),
      /0x121212…1212\s+copy\s+Ethereum · nonce 7 · 5 min ago\s+Re-sending costs up to 0\.00625 ETH in fees; cancelling costs less\./,
    );
    // The shortened hash has its whole one a click away.
    await t.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.app.url });
    // The "copied" mark lasts 1.2 s of real time, which a busy machine can
    // pass between two looks: the page notes that it was shown instead.
    await page.evaluate(() => {
      const row = document.querySelector('.pending-tx-banner [data-slot="1:7"]');
      window.__copiedShown = false;
      new MutationObserver(() => {
        if ([...row.querySelectorAll('button')].some((b) => b.textContent === 'copied')) window.__copiedShown = true;
      }).observe(row, { subtree: true, childList: true, characterData: true });
    });
    await mineRow.getByRole('button', { name: 'copy the transaction hash' }).click();
    await until(() => page.evaluate(() => window.__copiedShown));
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '0x' + '12'.repeat(32));
    assert.equal(await theirRow.getByRole('button', { name: 'Re-send at a higher fee' }).count(), 0);
    assert.equal(await theirRow.getByRole('button', { name: 'Cancel this slot' }).count(), 0);
    await theirRow.getByText('Sent from another account — switch to it to re-send or cancel.').waitFor();

    await mineRow.getByRole('button', { name: 'Re-send at a higher fee' }).click();
    // The review shows what is signed; nothing goes out before it is confirmed.
    const review = banner.getByRole('group', { name: 'Replacement review' });
    assert.match(
      await review.innerText(),
      /Account\s+0x[0-9a-fA-F]{40}[\s\S]*Ethereum · 7[\s\S]*125 gwei \/ 0\.000000013 gwei[\s\S]*Gas limit\s+50000[\s\S]*Costs at most\s+0\.00625 ETH in fees/,
    );
    assert.deepEqual(sent(t, 'eth_sign_and_send'), []);
    await review.getByRole('button', { name: 'Confirm re-send' }).click();
    await banner
      .getByText(
        /^Replacement sent at nonce 7 \(0x111111…1111\)\. It replaces the earlier one only if it is mined first\.$/,
      )
      .waitFor();
    assert.deepEqual(
      sent(t, 'eth_account_info')
        .filter((a) => !a.rpc)
        .at(-1),
      { address: ME_ETH },
    );
    assert.deepEqual(sent(t, 'eth_sign_and_send'), [
      {
        req: {
          chain_id: '1',
          nonce: '7',
          max_priority_fee_per_gas: '13',
          max_fee_per_gas: '125000000000',
          gas_limit: '50000',
          to: mine.to,
          value: '5',
          data: '0xdead',
          // The account the review was made as: the native side signs only while it is active.
          signer_index: '0',
          signer_address: ME_ETH,
        },
      },
    ]);
    await banner.getByText('A transaction has not confirmed yet').waitFor();
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('wallet.pendingEthTxs')));
    assert.deepEqual(
      stored.filter((e) => e.nonce === '7').map((e) => [e.hash, e.from]),
      [[`0x${'1'.repeat(64)}`, ME_ETH]],
    );

    // After switching to the other account its entry can be cancelled, to itself.
    activeEth = SECOND_ETH;
    await page.locator('.account-select').selectOption('1');
    await theirRow.getByRole('button', { name: 'Cancel this slot' }).click();
    await banner
      .getByRole('group', { name: 'Replacement review' })
      .getByRole('button', { name: 'Confirm cancel' })
      .click();
    await until(() => sent(t, 'eth_sign_and_send').length === 2);
    // Nothing is stuck any more: the rows go, and only the note of what was sent stays.
    await banner
      .getByText(
        /^Cancellation sent at nonce 3 \(0x222222…2222\)\. It replaces the earlier one only if it is mined first\.$/,
      )
      .waitFor();
    await banner.locator('[data-slot]').first().waitFor({ state: 'detached' });
    assert.equal(await banner.getByText(/have not confirmed yet/).count(), 0);
    assert.deepEqual(sent(t, 'eth_account_info').at(-1), { address: SECOND_ETH, rpc: POLYGON_RPC });
    assert.deepEqual(sent(t, 'eth_sign_and_send').at(-1), {
      req: {
        chain_id: '137',
        nonce: '3',
        max_priority_fee_per_gas: '13',
        max_fee_per_gas: '125000000000',
        gas_limit: '21000',
        to: SECOND_ETH,
        value: '0',
        data: '0x',
        rpc: POLYGON_RPC,
        signer_index: '1',
        signer_address: SECOND_ETH,
      },
    });

    // A minute and a half on, the replacement is stuck in turn; dismissing forgets it.
    await t.context.clock.setFixedTime(NOW + 100_000);
    await t.context.clock.fastForward(100_000);
    const again = banner.locator('[data-slot="1:7"]');
    await again.waitFor();
    assert.equal(
      await again.getByRole('button', { name: 'Re-send at a higher fee' }).count(),
      0,
      'sent by Account 1, not the active one',
    );
    await again.getByRole('button', { name: 'Dismiss' }).click();
    await again.waitFor({ state: 'detached' });
    await t.check();
    await t.close();
  });
});
