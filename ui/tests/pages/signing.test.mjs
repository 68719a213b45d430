// The signing dialogs and the staking pages in a real browser against the
// fake native bridge and the loopback mock node: each review → confirm path
// hands sign_and_broadcast exactly the reviewed request, and an edit after a
// review sends nothing until a new review.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { bech32 } from '@scure/base';
import { ARTIFACT_DIR, HOSTS, openPage, shownPage, until, useHarness } from './harness.mjs';

/** What Escape says while a send has no outcome yet. */
const SENDING_HELD = 'Still sending — Escape closes this dialog once the send has an outcome.';

const on = (prefix, fill) => bech32.encode(prefix, bech32.toWords(new Uint8Array(20).fill(fill)));
const ME = on('morv', 7);
const OTHER = on('morv', 9);
const VAL_A = on('morvvaloper', 1);
const VAL_B = on('morvvaloper', 2);
const HASH = 'C0FFEE'.repeat(10) + 'ABCD';
const CORE_REST = `https://${HOSTS.core_host}/api`;
// Chains and services the test does not answer fail their reads; the pages show that.
const QUIET = [/Failed to load resource/];
const accounts = [{ index: 0, label: 'Account 1', morv_address: ME, eth_address: null, active: true, hidden: false }];

const h = useHarness();

const signed = (t) => t.nativeCalls.filter(([c]) => c === 'sign_and_broadcast').map(([, a]) => a.req);
const simulated = (t) => t.nativeCalls.filter(([c]) => c === 'simulate').map(([, a]) => a.req);
const answers = (pending = true) => ({
  simulate: { gas_used: '100000' },
  sign_and_broadcast: () => ({ txhash: HASH, code: 0, raw_log: '', pending }),
});

async function openWalletDialog(page, label) {
  await page.getByRole('button', { name: 'Wallet', exact: true }).click();
  await page.locator('.card .amount').first().waitFor();
  await page.locator('.summary-actions').getByRole('button', { name: label, exact: true }).click();
  await page.locator('.modal[role="dialog"]').waitFor();
}

describe('send dialog', () => {
  it('confirms exactly the reviewed send, discards the review on an edit, and shows inclusion from a later poll', async () => {
    let polls = 0;
    h.node.reply = (host, url) => {
      if (url.pathname.endsWith(`/cosmos/tx/v1beta1/txs/${HASH}`)) {
        polls += 1;
        return polls < 2
          ? { status: 404, body: { message: 'tx not found' } }
          : { body: { tx_response: { code: 0, height: '777' } } };
      }
      return undefined;
    };
    const t = await openPage(h, {
      scenario: { vault: 'unlocked', address: ME, accounts },
      answers: answers(),
      allowConsole: QUIET,
    });
    const { page } = t;
    await page.clock.install();
    await openWalletDialog(page, 'Send');
    const dialog = page.locator('.modal');
    await dialog.getByLabel('To').fill(OTHER);
    await dialog.getByLabel('Amount').fill('1.5');
    await dialog.getByRole('button', { name: 'Review send' }).click();
    await dialog.locator('.fee-box').waitFor();
    assert.match(await dialog.locator('.fee-box').textContent(), /~0\.002 MORV/);
    assert.match(await dialog.locator('.fee-box').textContent(), /250,000/);
    await page.screenshot({ path: join(ARTIFACT_DIR, 'send-reviewed-420.png') });

    // An edit discards the review: no confirm until a new review.
    await dialog.getByLabel('Amount').fill('2');
    assert.equal(await dialog.locator('.fee-box').count(), 0);
    assert.equal(await dialog.getByRole('button', { name: /^Confirm/ }).count(), 0);
    assert.deepEqual(signed(t), []);

    await dialog.getByRole('button', { name: 'Review send' }).click();
    await dialog.getByRole('button', { name: 'Confirm — send 2 MORV' }).click();
    await dialog.locator('.send-pending', { hasText: 'Submitted — confirming on-chain…' }).waitFor();
    const intent = { kind: 'send', to: OTHER, denom: 'umorv', amount: '2000000' };
    assert.deepEqual(signed(t), [
      {
        prefix: 'morv',
        rest: CORE_REST,
        chain_id: 'morv-1',
        account_number: '0',
        sequence: '0',
        fee_denom: 'umorv',
        fee_amount: '2000',
        gas_limit: '250000',
        memo: '',
        intent,
        signer_index: '0',
        signer_address: ME,
      },
    ]);
    assert.deepEqual(simulated(t).at(-1).intent, intent);
    assert.equal(await dialog.getByRole('button', { name: 'Waiting for confirmation…' }).isDisabled(), true);

    await page.clock.runFor(3000);
    await page.clock.runFor(3000);
    await dialog.locator('.send-ok', { hasText: 'Confirmed on-chain ✓ — block 777' }).waitFor();
    assert.equal(polls, 2);
    assert.equal(await dialog.locator('.tx-copy').textContent(), 'C0FFEEC0FF…C0FFEEABCD');
    await page.screenshot({ path: join(ARTIFACT_DIR, 'send-confirmed-420.png') });
    await t.check();
    await t.close();
  });

  it('a node refusal is worded and drops the review', async () => {
    const t = await openPage(h, {
      scenario: { vault: 'unlocked', address: ME, accounts },
      answers: {
        simulate: () => {
          throw 'account not found';
        },
        sign_and_broadcast: {
          txhash: HASH,
          code: 5,
          raw_log: 'spendable balance 0umorv: insufficient funds',
          pending: false,
        },
      },
      allowConsole: QUIET,
    });
    const { page } = t;
    await openWalletDialog(page, 'Send');
    const dialog = page.locator('.modal');
    await dialog.getByLabel('To').fill(OTHER);
    await dialog.getByLabel('Amount').fill('1');
    await dialog.getByRole('button', { name: 'Review send' }).click();
    await dialog.getByRole('button', { name: 'Confirm — send 1 MORV' }).click();
    await dialog.locator('.send-err[role="alert"]', { hasText: 'Not enough balance to cover that amount.' }).waitFor();
    assert.equal(signed(t)[0].gas_limit, '200000', 'a failed simulation keeps the default gas');
    await dialog.getByRole('button', { name: 'Review send' }).waitFor();
    await t.check();
    await t.close();
  });
});

describe('a dialog that sent something keeps its result', () => {
  // The broadcast is held until the test lets it answer: the send is in flight meanwhile.
  const held = () => {
    let release;
    const answered = new Promise((ok) => (release = ok));
    return {
      answer: () => answered.then(() => ({ txhash: HASH, code: 0, raw_log: '', pending: true })),
      release: () => release(),
    };
  };
  const rows = [
    {
      name: 'a second click 150 ms after the first on the same spot',
      async act(page, box) {
        await page.waitForTimeout(150);
        await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      },
    },
    { name: 'a click on the backdrop', act: (page) => page.mouse.click(3, 3) },
    // Escape says why it waits while the send has no outcome; once it has one, Escape closes.
    { name: 'Escape', act: (page) => page.keyboard.press('Escape'), held: SENDING_HELD, closesAfter: true },
  ];
  for (const row of rows) {
    it(`${row.name} while the send is in flight: one broadcast, and the line, hash and poll stay ${row.closesAfter ? 'until it has an outcome' : 'until the × closes it'}`, async () => {
      let polls = 0;
      h.node.reply = (host, url) => {
        if (!url.pathname.endsWith(`/cosmos/tx/v1beta1/txs/${HASH}`)) return undefined;
        polls += 1;
        return polls < 3
          ? { status: 404, body: { message: 'tx not found' } }
          : { body: { tx_response: { code: 0, height: '778' } } };
      };
      const broadcast = held();
      const t = await openPage(h, {
        scenario: { vault: 'unlocked', address: ME, accounts },
        answers: { ...answers(), sign_and_broadcast: broadcast.answer },
        allowConsole: QUIET,
      });
      const { page } = t;
      await page.clock.install();
      await openWalletDialog(page, 'Send');
      const dialog = page.locator('.modal');
      await dialog.getByLabel('To').fill(OTHER);
      await dialog.getByLabel('Amount').fill('1');
      await dialog.getByRole('button', { name: 'Review send' }).click();
      const confirm = dialog.getByRole('button', { name: 'Confirm — send 1 MORV' });
      const box = await confirm.boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await until(() => signed(t).length === 1);
      await row.act(page, box);
      // The dialog keeps its shape and stays: the reviewed fee box under a disabled button.
      assert.equal(await dialog.count(), 1);
      assert.equal(await dialog.locator('.fee-box').count(), 1);
      assert.equal(await dialog.getByRole('button', { name: 'Broadcasting…' }).isDisabled(), true);
      assert.equal((await dialog.locator('.live-hint').allInnerTexts()).join('').trim(), row.held ?? '');

      broadcast.release();
      await dialog.locator('.send-pending', { hasText: 'Submitted — confirming on-chain…' }).waitFor();
      assert.equal(
        (await dialog.locator('.live-hint').allInnerTexts()).join('').trim(),
        '',
        'the hold ended with the outcome',
      );
      await row.act(page, box);
      if (row.closesAfter) {
        await dialog.waitFor({ state: 'detached' });
      } else {
        assert.equal(await dialog.locator('.tx-copy').textContent(), 'C0FFEEC0FF…C0FFEEABCD');
        // Closed by its own control.
        await dialog.getByRole('button', { name: 'close' }).click();
      }
      // The poll goes on; the dialog opened again shows where it got.
      assert.equal(await dialog.count(), 0);
      await page.clock.runFor(3000);
      await until(() => polls >= 1);
      await page.locator('.summary-actions').getByRole('button', { name: 'Send', exact: true }).click();
      await dialog.locator('.send-pending', { hasText: 'Submitted — confirming on-chain…' }).waitFor();
      await page.clock.runFor(3000);
      await page.clock.runFor(3000);
      await dialog.locator('.send-ok', { hasText: 'Confirmed on-chain ✓ — block 778' }).waitFor();
      assert.equal(signed(t).length, 1, 'one broadcast');
      await t.check();
      await t.close();
    });
  }
});

describe('IBC transfer dialog', () => {
  it('signs the reviewed transfer to the own address on the destination, timeout fixed at review', async () => {
    const t = await openPage(h, {
      scenario: { vault: 'unlocked', address: ME, accounts },
      answers: answers(true),
      allowConsole: QUIET,
    });
    const { page } = t;
    await openWalletDialog(page, 'IBC transfer');
    const dialog = page.locator('.modal');
    await dialog.getByLabel('Amount').fill('3');
    await dialog.getByRole('button', { name: 'Review transfer' }).click();
    await dialog.locator('.fee-box').waitFor();
    await dialog.getByLabel('Amount').fill('4');
    assert.equal(await dialog.getByRole('button', { name: /^Confirm/ }).count(), 0);
    await dialog.getByRole('button', { name: 'Review transfer' }).click();
    const confirm = dialog.getByRole('button', { name: 'Confirm — send 4 MORV to Zidad' });
    await confirm.waitFor();
    const shownFee = await dialog.getByRole('group', { name: 'Review' }).textContent();
    await page.screenshot({ path: join(ARTIFACT_DIR, 'ibc-reviewed-420.png') });
    await confirm.click();
    await dialog
      .locator('.send-pending', { hasText: 'Transfer pending — awaiting block inclusion, then arrival on Zidad' })
      .waitFor();
    const [req] = signed(t);
    const reviewed = simulated(t).at(-1).intent;
    assert.deepEqual(req.intent, reviewed);
    assert.equal(req.intent.kind, 'ibctransfer');
    assert.equal(req.intent.receiver, on('zidad', 7));
    assert.equal(req.intent.source_channel, 'channel-4');
    assert.equal(req.intent.amount, '4000000');
    assert.match(req.intent.timeout_timestamp, /^\d{19}$/);
    // The review showed the fee and gas that were signed.
    assert.match(shownFee, new RegExp(`~${String(Number(req.fee_amount) / 1e6).replace('.', '\\.')} MORV`));
    assert.match(shownFee, new RegExp(`Gas \\(simulated\\)${Number(req.gas_limit).toLocaleString('en-US')}`));
    await t.check();
    await t.close();
  });
});

describe('a review expires with what it froze', () => {
  it('an IBC review held past its timeout less the margin is dropped, says why, and signs nothing', async () => {
    const t = await openPage(h, {
      scenario: { vault: 'unlocked', address: ME, accounts },
      answers: answers(true),
      allowConsole: QUIET,
      clock: Date.UTC(2026, 0, 5, 12),
    });
    const { page } = t;
    await openWalletDialog(page, 'IBC transfer');
    const dialog = page.locator('.modal');
    await dialog.getByLabel('Amount').fill('3');
    await dialog.getByRole('button', { name: 'Review transfer' }).click();
    const confirm = dialog.getByRole('button', { name: 'Confirm — send 3 MORV to Zidad' });
    await confirm.waitFor();
    const frozen = BigInt(simulated(t).at(-1).intent.timeout_timestamp);
    // Kept open by key presses for eight minutes: the margin before the timeout is reached.
    await page.clock.runFor(480_000);
    await dialog
      .getByText('This review expired with the transfer timeout it froze — nothing was signed. Review again.')
      .waitFor();
    assert.equal(await confirm.count(), 0);
    await dialog.getByRole('button', { name: 'Review transfer' }).click();
    await confirm.click();
    await dialog.locator('.send-pending').waitFor();
    const [req] = signed(t);
    assert.ok(
      BigInt(req.intent.timeout_timestamp) >= frozen + 480_000n * 1_000_000n,
      "signed with the new review's timeout",
    );
    await t.check();
    await t.close();
  });
});

const validatorsReply = {
  validators: [
    {
      operator_address: VAL_A,
      tokens: '9000',
      status: 'BOND_STATUS_BONDED',
      description: { moniker: 'Alpha' },
      commission: { commission_rates: { rate: '0.05' } },
    },
    {
      operator_address: VAL_B,
      tokens: '1000',
      status: 'BOND_STATUS_BONDED',
      jailed: true,
      description: { moniker: 'Beta' },
      commission: { commission_rates: { rate: '0.1' } },
    },
  ],
};

describe('staking', () => {
  it('delegates from the validators page with the reviewed amount and refreshes the directory', async () => {
    let reads = 0;
    h.node.reply = (host, url) => {
      if (host === HOSTS.core_host && url.pathname.endsWith('/cosmos/staking/v1beta1/validators')) {
        reads += 1;
        return { body: validatorsReply };
      }
      return undefined;
    };
    const t = await openPage(h, {
      scenario: { vault: 'unlocked', address: ME, accounts },
      answers: answers(true),
      allowConsole: QUIET,
    });
    const { page } = t;
    await page.getByRole('button', { name: 'Validators', exact: true }).click();
    await shownPage(page, 'validators');
    const card = page.locator('.card[data-chain="morv"]');
    await card.getByText('1 active · 2 total').waitFor();
    assert.equal(await card.locator('.val-power').first().textContent(), '90.0%');
    await page.screenshot({ path: join(ARTIFACT_DIR, 'validators-420.png'), fullPage: true });
    await card.getByRole('button', { name: 'Delegate' }).first().click();
    const dialog = page.locator('.modal');
    await dialog.getByText('Stake MORV to Alpha. Device vault only.').waitFor();
    await dialog.getByLabel('Amount').fill('5');
    await dialog.getByRole('button', { name: 'Review delegation' }).click();
    await dialog.locator('.fee-box').waitFor();
    await dialog.getByLabel('Amount').fill('6');
    assert.equal(await dialog.getByRole('button', { name: /^Confirm/ }).count(), 0);
    await dialog.getByRole('button', { name: 'Review delegation' }).click();
    await page.screenshot({ path: join(ARTIFACT_DIR, 'stake-reviewed-420.png') });
    await dialog.getByRole('button', { name: 'Confirm — delegate 6 MORV' }).click();
    await dialog.locator('.send-pending', { hasText: 'Pending — not yet confirmed' }).waitFor();
    assert.deepEqual(
      signed(t).map((r) => [r.intent, r.gas_limit, r.memo]),
      [[{ kind: 'delegate', validator: VAL_A, denom: 'umorv', amount: '6000000' }, '250000', '']],
    );
    await until(() => reads >= 2); // onDone re-reads the validator set under a new key
    await t.check();
    await t.close();
  });

  it('the rewards page lists the basket and a position, and claims the listed validators', async () => {
    h.node.reply = (host, url) => {
      if (host !== HOSTS.core_host) return undefined;
      if (url.pathname.includes('/cosmos/staking/v1beta1/delegations/'))
        return {
          body: {
            delegation_responses: [
              { delegation: { validator_address: VAL_A }, balance: { denom: 'umorv', amount: '5000000' } },
            ],
          },
        };
      if (url.pathname.endsWith('/rewards'))
        return {
          body: {
            rewards: [{ validator_address: VAL_A, reward: [{ denom: 'umorv', amount: '1500000.25' }] }],
            total: [{ denom: 'umorv', amount: '1500000.25' }],
          },
        };
      if (url.pathname.endsWith('/cosmos/staking/v1beta1/validators')) return { body: validatorsReply };
      return undefined;
    };
    const t = await openPage(h, {
      scenario: { vault: 'unlocked', address: ME, accounts },
      answers: { ...answers(false), eth_address: () => new Promise(() => undefined) },
      allowConsole: QUIET,
    });
    const { page } = t;
    await page.getByRole('button', { name: 'Rewards', exact: true }).click();
    await shownPage(page, 'rewards');
    await page.locator('.reward-basket .basket-chip', { hasText: '1.5 MORV' }).waitFor();
    const card = page.locator('.stake-card[data-chain="morv"]');
    await card.getByText('Alpha').waitFor();
    await page.screenshot({ path: join(ARTIFACT_DIR, 'rewards-420.png'), fullPage: true });
    await card.getByRole('button', { name: 'Claim all rewards' }).click();
    const dialog = page.locator('.modal');
    await dialog.getByText('from 1 validator').waitFor();
    await dialog.getByRole('button', { name: 'Review claim' }).click();
    await dialog.getByRole('button', { name: 'Confirm — claim rewards' }).click();
    await dialog.locator('.send-ok', { hasText: 'Claimed' }).waitFor();
    assert.deepEqual(
      signed(t).map((r) => [r.intent, r.gas_limit]),
      [[{ kind: 'claim', validators: [VAL_A] }, '250000']],
    );
    await t.check();
    await t.close();
  });
});

describe('a review belongs to what it was made from', () => {
  const two = [
    { index: 0, label: 'Account 1', morv_address: ME, eth_address: null, active: true, hidden: false },
    { index: 1, label: 'Account 2', morv_address: OTHER, eth_address: null, active: false, hidden: false },
  ];
  // The header's select is changed the way any input reaches it; the dialog stays where it is.
  const switchAccount = (page) =>
    page.evaluate(() => {
      const s = document.querySelector('.account-select');
      s.value = '1';
      s.dispatchEvent(new Event('change', { bubbles: true }));
    });
  const reply = (host, url) =>
    host === HOSTS.core_host && url.pathname.endsWith('/cosmos/staking/v1beta1/validators')
      ? { body: { validators: validatorsReply.validators.map((v) => ({ ...v, jailed: false })) } }
      : undefined;
  const reviewDelegation = async (page) => {
    await page.getByRole('button', { name: 'Validators', exact: true }).click();
    await page.locator('.card[data-chain="morv"]').getByRole('button', { name: 'Delegate' }).first().click();
    const dialog = page.locator('.modal');
    await dialog.getByLabel('Amount').fill('5');
    await dialog.getByRole('button', { name: 'Review delegation' }).click();
  };
  const cases = [
    {
      name: 'send, then the account',
      async review(page) {
        await openWalletDialog(page, 'Send');
        const dialog = page.locator('.modal');
        await dialog.getByLabel('To').fill(on('morv', 3));
        await dialog.getByLabel('Amount').fill('1');
        await dialog.getByRole('button', { name: 'Review send' }).click();
      },
      change: switchAccount,
      reason: 'The account changed since the review — review again.',
    },
    {
      name: 'delegation, then the account',
      review: reviewDelegation,
      change: switchAccount,
      reason: 'The account changed since the review — review again.',
    },
    {
      name: 'delegation, then the validator behind the dialog',
      review: reviewDelegation,
      // A key press on Beta's button: the dialog then acts on Beta.
      change: (page) =>
        page.evaluate(() =>
          [...document.querySelectorAll('.card[data-chain="morv"] button')]
            .filter((b) => b.textContent === 'Delegate')[1]
            .click(),
        ),
      shows: 'Stake MORV to Beta. Device vault only.',
    },
  ];
  for (const c of cases) {
    it(`${c.name}: a change after the review signs nothing`, async () => {
      h.node.reply = reply;
      const t = await openPage(h, {
        scenario: { vault: 'unlocked', address: ME, accounts: two },
        answers: answers(),
        allowConsole: QUIET,
      });
      const { page } = t;
      await shownPage(page);
      await c.review(page);
      const dialog = page.locator('.modal');
      await dialog.getByRole('button', { name: /^Confirm/ }).waitFor();
      await c.change(page);
      if (c.reason) await dialog.getByText(c.reason).waitFor();
      if (c.shows) await dialog.getByText(c.shows).waitFor();
      assert.equal(await dialog.getByRole('button', { name: /^Confirm/ }).count(), 0);
      assert.deepEqual(signed(t), []);
      await t.check();
      await t.close();
    });
  }
});
