// The Staking tab in a real browser: the bond flow against a loopback liquid
// intake (reached, as the native command reaches it, from the fake native
// bridge) and the liquid chain's REST adapter on the mock node. A bond the
// intake refuses sends no deposit; an admitted one sends exactly the deposit
// bound to it by memo. The automatic self-stake asks nothing of any host
// outside the desktop shell or while locked.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';
import { bech32 } from '@scure/base';
import { ARTIFACT_DIR, HOSTS, openPage, shownPage, startHarness, until, walkFlow } from './harness.mjs';

const words = bech32.toWords(new Uint8Array(20).fill(7));
const on = (prefix) => bech32.encode(prefix, words);
const ME = on('morv');
const LIQUID = on('liquid');
const ICA = bech32.encode('cosmos', bech32.toWords(new Uint8Array(32).fill(3)));
const ATOM_ON_CORE = 'ibc/C4CFF46FD6DE35CA4CF4CE031E643C8FDC9BA4B99AE598E9B0ED98FE3A2319F9';
const CORE_DEPOSIT = 'morv1t7alekprrvk342z9yh2tg0qcdj369r7pq370ed';
const HASH = 'BEEF'.repeat(16);
const QUIET = [/Failed to load resource/];
const accounts = [{ index: 0, label: 'Account 1', morv_address: ME, eth_address: null, active: true, hidden: false }];
const INTAKE_PATH = '/liquid-intake/bond-intents';
const LP_INTAKE_PATH = '/liquid-intake/lp-intents';

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});
afterEach(() => h.node.reset());

/**
 * The mock node's replies: 3 ATOM on the core chain, the adapter's ICA and
 * withdraw preview, and the intake answering with `intake` (the reply of a
 * refusal or an admission).
 */
function stack(intake) {
  const received = [];
  h.node.reply = (host, url, req) => {
    if (req.method === 'POST' && (url.pathname === INTAKE_PATH || url.pathname === LP_INTAKE_PATH)) {
      received.push(req.json);
      return { body: intake };
    }
    if (host === HOSTS.core_host && url.pathname.includes('/cosmos/bank/v1beta1/balances/')) {
      return {
        body: {
          balances: [
            { denom: ATOM_ON_CORE, amount: '3000000' },
            { denom: 'umorv', amount: '9000000' },
          ],
        },
      };
    }
    if (host === HOSTS.liquid_host && url.pathname.includes('/native-yield/ica/')) {
      return { body: { ica_address: ICA, host_id: 'cosmoshub-4', channel_id: 'channel-9', bond_direct_ready: false } };
    }
    if (host === HOSTS.liquid_host && url.pathname.includes('/native-yield/rewards/')) {
      return {
        body: { fire: false, reason: 'below_floor', floor_to_fire: '400000', spendable: '0', reserved_principal: '0' },
      };
    }
    return undefined;
  };
  return received;
}

/** The native command's side: the intent goes to the loopback intake, and its reply becomes the receipt. */
const submitTo = (path) => async (args) => {
  const res = await fetch(`${h.node.url}${path}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-original-host': HOSTS.liquid_host },
    body: JSON.stringify({ intent: args.req.intent }),
  });
  const reply = await res.json();
  const text = (v) => (typeof v === 'string' ? v : '');
  return {
    accepted: reply.status === 'accepted',
    duplicate: reply.duplicate === true,
    receipt_id: text(reply.receipt_id),
    receipt_root: text(reply.receipt_root),
    message_root: args.req.intent.messageRoot,
    packet_root: args.req.intent.packetRoot,
    raw_log: text(reply.reason_tag),
  };
};
const answers = {
  liquid_submit_bond_intent: submitTo(INTAKE_PATH),
  liquid_submit_lp_intent: submitTo(LP_INTAKE_PATH),
  simulate: { gas_used: '90000' },
  sign_and_broadcast: () => ({ txhash: HASH, code: 0, raw_log: '', pending: false }),
};

const signed = (t) => t.nativeCalls.filter(([c]) => c === 'sign_and_broadcast').map(([, a]) => a.req);

async function openStaking(intake, extra = {}) {
  const received = stack(intake);
  const t = await openPage(h, {
    scenario: { vault: 'unlocked', address: ME, accounts },
    answers,
    allowConsole: QUIET,
    ...extra,
  });
  await t.page.getByRole('button', { name: 'Staking', exact: true }).click();
  await shownPage(t.page, 'staking');
  await t.page.locator('.bond-card .status', { hasText: 'ready' }).waitFor();
  return { t, received };
}

async function reviewBond(page) {
  await page.getByLabel('Amount to bond').fill('1');
  await page.getByRole('button', { name: 'Review bond of ATOM' }).click();
  await page.locator('.bond-review').waitFor();
}

async function bondOne(page) {
  await reviewBond(page);
  await page.getByRole('button', { name: 'Confirm bond of 1 ATOM' }).click();
}

// A bond and a provision with the keyboard at 420 × 760: the button keeps the
// focus from Review to Confirm and after it, though what it led to rules out
// another bond for now; the review and what the confirm says are brought into
// view beside it, and what the confirm says is read out.
describe('staking tab with the keyboard', () => {
  const flows = [
    {
      name: 'bond',
      intake: { status: 'accepted' },
      open: async () => {},
      amount: 'Amount to bond',
      button: '.bond-submit',
      review: '.bond-review',
      said: ['status', 'ATOM deposit accepted for your Cosmos Hub stake'],
      outcome: '.bond-card .send-ok',
    },
    {
      name: 'provide, refused',
      intake: { status: 'rejected', reason_tag: 'venue closed' },
      open: async (page) => {
        await page.getByRole('button', { name: 'Liquidity', exact: true }).click();
        await page.locator('.venue-card .status', { hasText: 'ready' }).waitFor();
      },
      amount: 'Amount to provide',
      button: '.lp-provide',
      review: '.lp-review',
      said: ['alert', 'venue closed'],
      outcome: '.venue-card .err[role="alert"]',
    },
  ];
  for (const flow of flows) {
    it(`${flow.name}: Review and Confirm with Enter`, async () => {
      const { t } = await openStaking(flow.intake);
      const { page } = t;
      await flow.open(page);
      await walkFlow(t, flow.name, [
        {
          what: 'an amount typed, reviewed with Enter',
          act: async () => {
            await page.getByLabel(flow.amount).focus();
            await page.keyboard.type('1');
            await page.locator(flow.button).focus();
            await page.keyboard.press('Enter');
            await page.locator(flow.review).waitFor();
          },
          focus: flow.button,
          view: flow.review,
        },
        {
          what: 'confirmed with Enter',
          act: () => page.keyboard.press('Enter'),
          said: [flow.said],
          focus: flow.button,
          view: flow.outcome,
        },
      ]);
      await t.check();
      await t.close();
    });
  }
});

describe('staking tab: a reviewed bond', () => {
  const two = [
    ...accounts,
    {
      index: 1,
      label: 'Account 2',
      morv_address: bech32.encode('morv', bech32.toWords(new Uint8Array(20).fill(9))),
      eth_address: null,
      active: false,
      hidden: false,
    },
  ];
  const reviewProvide = async (page) => {
    await page.getByRole('button', { name: 'Liquidity', exact: true }).click();
    await page.locator('.venue-card .status', { hasText: 'ready' }).waitFor();
    await page.getByLabel('Amount to provide').fill('1');
    await page.getByRole('button', { name: 'Review providing ATOM' }).click();
    await page.locator('.lp-review').waitFor();
    return page.locator('.lp-review');
  };
  const cases = [
    {
      name: 'the amount',
      change: (page) => page.getByLabel('Amount to bond').fill('2'),
      reason: 'An input changed since the review — review again.',
    },
    {
      name: 'the provided amount',
      review: reviewProvide,
      change: (page) => page.getByLabel('Amount to provide').fill('2'),
      reason: 'An input changed since the review — review again.',
    },
    {
      name: 'the account',
      change: (page) =>
        page.evaluate(() => {
          const s = document.querySelector('.account-select');
          s.value = '1';
          s.dispatchEvent(new Event('change', { bubbles: true }));
        }),
    },
  ];
  for (const c of cases) {
    it(`shows the deposit as it will be signed, and a change of ${c.name} after the review sends and signs nothing`, async () => {
      const { t, received } = await openStaking(
        { status: 'accepted' },
        { scenario: { vault: 'unlocked', address: ME, accounts: two } },
      );
      const { page } = t;
      const frozen = c.review ? await c.review(page) : (await reviewBond(page), page.locator('.bond-review'));
      assert.match(await frozen.textContent(), new RegExp(`to${CORE_DEPOSIT}`));
      assert.match(await frozen.textContent(), /amount1050000/);
      await c.change(page);
      if (c.reason) await page.getByText(c.reason).waitFor();
      await page.getByRole('button', { name: /^Confirm / }).waitFor({ state: 'detached' });
      assert.equal(received.length, 0);
      assert.deepEqual(signed(t), []);
      await t.check();
      await t.close();
    });
  }
});

describe('staking tab: bonds', () => {
  it('an intent the intake refuses sends no deposit and says so', async () => {
    const { t, received } = await openStaking({ status: 'rejected', reason_tag: 'host lane closed for maintenance' });
    const { page } = t;
    assert.equal(await page.locator('.bond-available').textContent(), '3 ATOM');
    await bondOne(page);
    const refused = page.locator('.intake-refused');
    await refused.waitFor();
    assert.match(
      await refused.textContent(),
      /NOT admitted by the intake: host lane closed for maintenance\. No deposit was sent/,
    );
    assert.equal(received.length, 1);
    assert.deepEqual(signed(t), []);
    assert.equal(t.nativeCalls.filter(([c]) => c === 'simulate').length, 1, 'priced once, by the review');
    // Nothing waits for re-sending: no deposit is bound to it.
    assert.equal(await page.evaluate(() => localStorage.getItem('liquid.pendingBondIntents')), '[]');
    await t.check();
    await t.close();
  });

  it('an admitted intent is followed by the deposit its memo binds', async () => {
    const { t, received } = await openStaking({ status: 'accepted', receipt_root: 'f'.repeat(64) });
    const { page } = t;
    assert.deepEqual(
      await page.locator('.bond-assets .chip').allTextContents(),
      ['ATOM', 'TIA · paused', 'LAVA', 'OSMO', 'AXL'],
      'no chip for a host the native check does not take',
    );
    await bondOne(page);
    await page.locator('.send-ok', { hasText: 'ATOM deposit accepted for your Cosmos Hub stake' }).waitFor();
    assert.equal(received.length, 1);
    const intent = received[0].intent;
    assert.equal(intent.message.packet.SourceChain, 'core');
    assert.equal(intent.message.packet.SourceDenom, ATOM_ON_CORE);
    assert.deepEqual(signed(t), [
      {
        prefix: 'morv',
        rest: `https://${HOSTS.core_host}/api`,
        chain_id: 'morv-1',
        account_number: '0',
        sequence: '0',
        fee_denom: 'umorv',
        fee_amount: '2000',
        gas_limit: '225000',
        memo: JSON.stringify({
          type: 'liquid_native_yield_bond',
          message_root: intent.messageRoot,
          ica_port: `icacontroller-${LIQUID}`,
          ingress_chain: 'core',
        }),
        intent: { kind: 'send', to: CORE_DEPOSIT, denom: ATOM_ON_CORE, amount: '1050000' },
        signer_index: '0',
        signer_address: ME,
      },
    ]);
    // The record card follows the bond; the vault card shows the resolved interchain account.
    await page.locator('.bond-record .status', { hasText: 'in flight' }).waitFor();
    await page.locator('.ica-vault .status', { hasText: 'live' }).waitFor();
    assert.match(await page.locator('.ica-vault').textContent(), new RegExp(ICA));
    assert.match(await page.locator('.ica-vault').textContent(), /Not enough yield yet\. .*\(needs 0\.4 ATOM\)\./);
    await page.screenshot({ path: join(ARTIFACT_DIR, 'staking-bonded-420.png'), fullPage: true });
    await t.check();
    await t.close();
  });

  it('an asset staked from the own host address needs no interchain-account lookup', async () => {
    const { t } = await openStaking({ status: 'accepted' });
    const { page } = t;
    // The adapter knows no interchain account for Axelar: the card must not need one.
    const base = h.node.reply;
    h.node.reply = (host, url, req) =>
      url.pathname.includes('/native-yield/') && url.search.includes('axelar')
        ? { status: 500, body: { message: 'no such host' } }
        : base(host, url, req);
    await page.locator('.bond-assets').getByRole('button', { name: 'AXL', exact: true }).click();
    const card = page.locator('.ica-vault');
    await card.locator('.status', { hasText: 'live' }).waitFor();
    assert.match(await card.textContent(), new RegExp(`Axelar account.*${on('axelar')}`));
    assert.match(await card.textContent(), /no round trip/);
    await card.locator('.amount').first().waitFor();
    await page.waitForLoadState('networkidle');
    await t.check();
    await t.close();
  });

  it('a preview past its floor sends the yield home, and a preview without reserved principal only claims', async () => {
    const { t } = await openStaking({ status: 'accepted' });
    const { page } = t;
    const preview = {
      fire: true,
      ica_address: ICA,
      controller_port: `icacontroller-${LIQUID}`,
      channel_id: 'channel-9',
      validator: 'cosmosvaloper1x',
      denom: 'uatom',
      spendable: '1500',
      reserved_principal: 1000,
      floor_to_fire: 400,
      net_to_wallet: '450',
      withdrawable_total: '500',
      skim: '50',
      reason: 'available',
    };
    const base = h.node.reply;
    let reply = preview;
    h.node.reply = (host, url, req) =>
      url.pathname.includes('/native-yield/rewards/') ? { body: reply } : base(host, url, req);
    await page.getByRole('button', { name: 'Refresh' }).click();
    const card = page.locator('.ica-vault');
    await card.getByRole('button', { name: 'Review withdrawing ATOM to Liquid' }).click();
    await card.locator('.ica-review', { hasText: 'gross_amount500' }).waitFor();
    await card.getByRole('button', { name: 'Confirm withdrawing ATOM to Liquid' }).click();
    await card.getByText('Withdrawing your yield to your Liquid wallet.').waitFor();
    assert.deepEqual(signed(t).at(-1).intent, {
      kind: 'icasendhome',
      controller_port: preview.controller_port,
      channel_id: 'channel-9',
      host_account: ICA,
      denom: 'uatom',
      gross_amount: '500',
    });
    assert.equal(signed(t).at(-1).rpc, `https://${HOSTS.liquid_host}/rpc`);
    // A new preview that changes the message drops a review made from the old one.
    await card.getByRole('button', { name: 'Review withdrawing ATOM to Liquid' }).click();
    await card.locator('.ica-review').waitFor();
    const count = signed(t).length;
    reply = { ...preview, reserved_principal: undefined };
    await page.clock.install();
    await page.clock.runFor(16_000);
    await card.getByText('An input changed since the review — review again.').waitFor();
    assert.equal(await card.getByRole('button', { name: /^Confirm/ }).count(), 0);
    assert.equal(signed(t).length, count);
    await card.getByRole('button', { name: 'Review claiming ATOM yield' }).click();
    await card.getByRole('button', { name: 'Confirm claiming ATOM yield' }).click();
    await card.getByText('Claiming your yield on Cosmos Hub.').waitFor();
    assert.equal(signed(t).at(-1).intent.kind, 'icawithdrawreward');
    await t.check();
    await t.close();
  });

  it('liquidity: a refused LP intent sends nothing; an admitted one sends the deposit its memo binds', async () => {
    const { t, received } = await openStaking({ status: 'rejected', reason_tag: 'venue closed' });
    const { page } = t;
    await page.getByRole('button', { name: 'Liquidity', exact: true }).click();
    await page.locator('.venue-card .status', { hasText: 'ready' }).waitFor();
    await page.getByLabel('Amount to provide').fill('1');
    await page.getByRole('button', { name: 'Review providing ATOM' }).click();
    await page.getByRole('button', { name: 'Confirm providing 1 ATOM' }).click();
    // Announced: the refusal is an alert.
    await page.locator('.venue-card .err[role="alert"]', { hasText: 'venue closed' }).waitFor();
    assert.equal(received.length, 1);
    assert.deepEqual(signed(t), []);
    const admittedBy = stack({ status: 'accepted' });
    await page.getByLabel('Amount to provide').fill('1');
    await page.getByRole('button', { name: 'Review providing ATOM' }).click();
    await page.getByRole('button', { name: 'Confirm providing 1 ATOM' }).click();
    await page.getByText('Deposit accepted from core.').waitFor();
    assert.equal(admittedBy.length, 1);
    const [deposit] = signed(t);
    const memo = JSON.parse(deposit.memo);
    assert.equal(memo.message_root, admittedBy[0].intent.messageRoot);
    assert.deepEqual(Object.keys(memo), ['type', 'message_root', 'ica_port', 'venue_id', 'ingress_chain']);
    assert.equal(memo.venue_id, 'osmosis-3492');
    assert.deepEqual(deposit.intent, { kind: 'send', to: CORE_DEPOSIT, denom: ATOM_ON_CORE, amount: '1050000' });
    await t.check();
    await t.close();
  });

  it('the liquidity side shows the venue and the pool down', async () => {
    const { t } = await openStaking({ status: 'accepted' });
    const { page } = t;
    await page.getByRole('button', { name: 'Liquidity', exact: true }).click();
    await page.locator('.venue-card').waitFor();
    assert.deepEqual(await page.locator('.venue-legs .chip:enabled').allTextContents(), ['ATOM', 'OSMO', 'LAVA']);
    await page.locator('.pool-metrics', { hasText: 'Pool metrics are unavailable right now.' }).waitFor();
    await t.check();
    await t.close();
  });
});

describe('automatic self-stake', () => {
  const selfStakeHosts = [HOSTS.axelar_rest_host, HOSTS.akash_rest_host];
  const asked = () => h.node.requests.filter((r) => selfStakeHosts.includes(r.host));

  it('reads the own host balances inside the shell while unlocked, and delegates the excess', async () => {
    stack({ status: 'accepted' });
    const base = h.node.reply;
    h.node.reply = (host, url, req) =>
      host === HOSTS.axelar_rest_host && url.pathname.includes('/cosmos/bank/v1beta1/balances/')
        ? { body: { balances: [{ denom: 'uaxl', amount: '125000' }] } }
        : base(host, url, req);
    const t = await openPage(h, {
      scenario: { vault: 'unlocked', address: ME, accounts },
      answers,
      allowConsole: QUIET,
    });
    await until(() => signed(t).length === 1);
    assert.deepEqual(signed(t)[0].intent, {
      kind: 'delegate',
      validator: signed(t)[0].intent.validator,
      denom: 'uaxl',
      amount: '100000',
    });
    assert.equal(signed(t)[0].chain_id, 'axelar-dojo-1');
    assert.equal(new Set(asked().map((r) => r.host)).size, 2);
    await t.check();
    await t.close();
  });

  for (const [name, options] of [
    ['locked', { scenario: { vault: 'locked', address: ME, accounts } }],
    ['outside the desktop shell', { native: false }],
  ]) {
    it(`asks nothing while ${name}`, async () => {
      const t = await openPage(h, { ...options, allowConsole: QUIET, clock: Date.UTC(2026, 0, 1) });
      await t.page.locator('.page-area').waitFor();
      if (!options.scenario) {
        // A watched address on the web page: every page reads it, the self-stake must not.
        await t.page.getByRole('button', { name: 'Wallet' }).click();
        await t.page.getByLabel('address to watch').fill(ME);
        await t.page.locator('.card').first().waitFor();
      }
      await t.page.clock.runFor(95_000);
      assert.deepEqual(asked(), []);
      assert.equal(
        t.nativeCalls.some(([c]) => c === 'sign_and_broadcast'),
        false,
      );
      await t.close();
    });
  }
});

describe('staking tab: the deposit is recorded before it is signed', () => {
  const RECORD = 'liquid.lastBondRecord.atom';
  const stored = (page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? 'null'), RECORD);
  /** The native command as a node with a mempool sees it: the deposit waits there until the test mines. */
  const toMempool = (args) =>
    h.node.cosmos.broadcast({
      sender: args.req.signer_address,
      sequence: args.req.sequence,
      kind: args.req.intent.kind,
      memo: args.req.memo,
    });
  const bondButton = (page) => page.getByRole('button', { name: 'Review bond of ATOM' });

  // The page closes while the deposit is signed; the node had taken it or not
  // when it closed; the test mines or evicts it once the tab is open again.
  const rows = [
    { name: 'never reached the node', reached: false, then: 'nothing', want: 'offered again' },
    { name: 'waits in the mempool at the reload', reached: true, then: 'nothing', want: 'waiting' },
    { name: 'waits in the mempool and then lands', reached: true, then: 'mine', want: 'landed' },
    { name: 'waits in the mempool and is evicted unsent', reached: true, then: 'evict', want: 'offered again' },
    { name: 'was mined before the reload', reached: true, mineFirst: true, then: 'nothing', want: 'went out' },
  ];
  for (const row of rows) {
    it(`a deposit that ${row.name}: the reopened tab follows it and offers no second deposit while it may land`, async () => {
      h.node.cosmos.open(ME);
      let sent;
      const hang = (args) => {
        if (row.reached) sent = toMempool(args);
        return new Promise(() => undefined);
      };
      const { t } = await openStaking({ status: 'accepted' }, { answers: { ...answers, sign_and_broadcast: hang } });
      const { page } = t;
      await bondOne(page);
      await until(() => signed(t).length === 1);
      const held = await stored(page);
      assert.deepEqual(
        [held.txHash, held.signing.sequence, held.amount],
        ['', '0', '1000000'],
        'stored before signing',
      );
      assert.equal(signed(t)[0].signer_address, ME, 'the request names its signer');
      if (row.mineFirst) h.node.cosmos.mine();

      t.answer('sign_and_broadcast', toMempool);
      await page.reload();
      await shownPage(page);
      await page.getByRole('button', { name: 'Staking', exact: true }).click();
      await shownPage(page, 'staking');
      if (row.reached && !row.mineFirst) {
        // Still in the mempool: followed by its hash, and no new bond beside it.
        await until(async () => (await stored(page))?.txHash === sent.txhash);
        await page.locator('.bond-record .status', { hasText: 'in flight' }).waitFor();
        await page.locator('.bond-record', { hasText: 'A new bond is offered once it is in a block.' }).waitFor();
        await page.getByLabel('Amount to bond').fill('1');
        assert.equal(await bondButton(page).isDisabled(), true, 'no second deposit while the first may land');
      }
      if (row.then === 'mine') h.node.cosmos.mine();
      if (row.then === 'evict') h.node.cosmos.evict();
      if (row.then !== 'nothing')
        await page.locator('.bond-record').getByRole('button', { name: 'Check status' }).click();

      if (row.want === 'offered again') {
        await until(async () => (await stored(page)) === null);
        await page.getByLabel('Amount to bond').fill('1');
        await bondButton(page).and(page.locator(':enabled')).waitFor();
        assert.equal(await page.locator('.bond-record').count(), 0);
      } else if (row.want === 'landed') {
        await until(async () => (await stored(page))?.pending === false);
        assert.equal((await stored(page)).txHash, sent.txhash);
        await page.getByLabel('Amount to bond').fill('1');
        await bondButton(page).and(page.locator(':enabled')).waitFor();
      } else if (row.want === 'went out') {
        await page
          .locator('.bond-record', { hasText: 'Deposit went out while the wallet was closing' })
          .locator('.status', { hasText: 'in flight' })
          .waitFor();
        assert.equal((await stored(page)).sentUnknown, true);
      } else {
        assert.equal((await stored(page)).pending, true);
      }
      assert.equal(signed(t).length, 1, 'signed once');
      assert.equal(
        h.node.cosmos.waiting().length + h.node.cosmos.mined().length,
        row.reached && row.then !== 'evict' ? 1 : 0,
        'one deposit reached the node',
      );
      await t.check();
      await t.close();
    });
  }

  // A failed deposit's line is about the amount it was for while nothing went
  // out, as other dialogs' refusals are; once the node took the deposit, the
  // line stays whatever is typed next.
  const failures = [
    {
      name: 'the chain refuses',
      answer: () => ({ txhash: '', code: 5, raw_log: 'insufficient funds', pending: false }),
      stays: false,
    },
    {
      name: 'fails after the node took it',
      answer: (args) => {
        toMempool(args);
        throw 'connection reset';
      },
      stays: true,
    },
  ];
  for (const row of failures) {
    it(`a deposit that ${row.name}: its failure ${row.stays ? 'stays' : 'clears'} when the amount changes`, async () => {
      h.node.cosmos.open(ME);
      const { t } = await openStaking(
        { status: 'accepted' },
        { answers: { ...answers, sign_and_broadcast: row.answer } },
      );
      const { page } = t;
      await bondOne(page);
      const line = page.locator('.bond-card .err[role="alert"]', { hasText: 'ATOM deposit failed' });
      await line.waitFor();
      await page.getByLabel('Amount to bond').fill('2');
      if (row.stays) {
        await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
        assert.equal(await line.count(), 1, 'the line of a deposit that went out stays');
      } else {
        await line.waitFor({ state: 'detached' });
      }
      assert.equal(signed(t).length, 1, 'one deposit');
      await t.check();
      await t.close();
    });
  }

  it('a deposit that failed after the chain took it is not offered again by any click', async () => {
    h.node.cosmos.open(ME);
    const failAfterTaking = (args) => {
      toMempool(args);
      throw 'connection reset';
    };
    const { t } = await openStaking(
      { status: 'accepted' },
      { answers: { ...answers, sign_and_broadcast: failAfterTaking } },
    );
    const { page } = t;
    await bondOne(page);
    await page.locator('.err', { hasText: 'deposit failed' }).waitFor();
    await page.locator('.bond-record .status', { hasText: 'in flight' }).waitFor();
    // Max fills in a new amount: a new bond is a new review, not the same payment.
    for (let round = 0; round < 3; round++) {
      for (const b of await page.locator('.bond-card').getByRole('button').all()) {
        if (['Max', 'Copy request'].includes(await b.textContent()) || !(await b.isEnabled())) continue;
        await b.click();
      }
    }
    assert.equal(await page.getByRole('button', { name: /^Confirm bond/ }).count(), 0);
    assert.equal(signed(t).length, 1, 'one deposit');
    await t.check();
    await t.close();
  });
});
