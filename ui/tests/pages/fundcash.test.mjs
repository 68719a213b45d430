// The Fund tab in a real browser against a mock of the bridge service's
// funding desk: the estimate from live prices, the desk's refusals and
// silences shown as such, a bound quote ordered and followed on the page
// clock through payment to completion, and a quote that runs out.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { bech32 } from '@scure/base';
import { ARTIFACT_DIR, HOSTS, openPage, shownPage, tabTo, until, useHarness, walkFlow } from './harness.mjs';

const on = (prefix, fill) => bech32.encode(prefix, bech32.toWords(new Uint8Array(20).fill(fill)));
const ME = on('morv', 7);
const ME_BRIDGE = on('bridge', 7);
const NOW = Date.parse('2026-03-02T10:00:00Z');
const DESK = '/api/bridge/fund-with-cash';
const ACCOUNTS = [{ index: 0, label: 'Account 1', morv_address: ME, eth_address: null, active: true, hidden: false }];

const h = useHarness();

/** The bridge's prices, the market's Bitcoin rates and the manifest; desk(method, path, json) answers the desk. */
function services(desk, prices = { BTC: 50_000, ETH: 2_000 }) {
  return (host, url, request) => {
    if (host === HOSTS.bridge_host && url.pathname === '/api/bridge/intake/manifest') {
      return {
        body: {
          supported_routes: [
            { route_id: 'btc-eth', source_asset: 'BTC', target_asset: 'ETH' },
            { route_id: 'btc-btc', source_asset: 'btc', target_asset: 'BTC' },
            { route_id: 'atom-eth', source_asset: 'ATOM', target_asset: 'USDC' },
          ],
        },
      };
    }
    if (host === HOSTS.bridge_host && url.pathname === '/api/bridge/intake/price') {
      const usd = prices[url.searchParams.get('source_asset')];
      return usd ? { body: { status: 'live', price_usd: usd } } : { body: { status: 'stale' } };
    }
    if (host === HOSTS.price_api_host && url.searchParams.get('ids') === 'bitcoin') {
      return { body: { bitcoin: { usd: 50_000, aud: 75_000, eur: 46_000, gbp: 40_000 } } };
    }
    if (host === HOSTS.bridge_host && url.pathname.startsWith(DESK))
      return desk(request.method, url.pathname.slice(DESK.length), request.json);
    return undefined;
  };
}

const deskCalls = () =>
  h.node.requests.filter((r) => r.path.startsWith(DESK)).map((r) => `${r.method} ${r.path.slice(DESK.length)}`);
const text = async (locator) => (await locator.innerText()).replace(/\s+/g, ' ').trim();

async function openFund(options = {}) {
  const t = await openPage(h, {
    scenario: { address: ME, accounts: ACCOUNTS },
    allowConsole: [/Failed to load resource/],
    ...options,
  });
  await shownPage(t.page);
  await t.page.getByRole('button', { name: 'Fund', exact: true }).click();
  await shownPage(t.page, 'fundcash');
  return t;
}

/** Reloads the page and opens the Fund tab again. */
async function reloadFund(page) {
  await page.reload();
  await shownPage(page);
  await page.getByRole('button', { name: 'Fund', exact: true }).click();
  await shownPage(page, 'fundcash');
}

const QUOTE = {
  public_status: 'quote_ready_fund_with_cash',
  quote_id: 'q-77',
  btc_intake_address: 'bc1qintake',
  expires_at: new Date(NOW + 5 * 60_000).toISOString(),
  orders_enabled: true,
  offers_considered: 12,
  best_offer: { provider: 'hodlhodl', fiat_methods: ['PayID', 'Bank transfer', 'Cash deposit', 'Wise'] },
  btc_amount_exact: '0.00194',
  fiat_amount_exact: '150.00',
  fiat_currency: 'AUD',
  breakdown: [
    { label: 'You pay', value: 'A$150.00 AUD' },
    { label: 'You receive', value: '≈ 0.0451 ETH', sub: '~A$141.10', emphasis: true },
  ],
};

describe('fund with cash', () => {
  it('shows the desk’s refusal and its silence, then quotes, orders and follows an order to completion', async () => {
    let quoteReplies = [
      { status: 500, body: { public_status: 'route_paused', message: 'Peer venues are offline for maintenance.' } },
      { status: 504, body: '<html>gateway timeout</html>' },
      { body: QUOTE },
    ];
    let order = {
      order_id: 'ord/1',
      contract_status: 'pending',
      guidance: 'The seller has 30 minutes to lock the Bitcoin in escrow.',
    };
    let paidReplies = [{ status: 502, body: { error: 'upstream' } }];
    h.node.reply = services((method, path) => {
      if (method === 'POST' && path === '/quote') return quoteReplies.shift();
      if (method === 'POST' && path === '/order') return { body: order };
      if (method === 'GET' && path === '/order/ord%2F1') return { body: order };
      if (method === 'POST' && path === '/order/ord%2F1/paid')
        return paidReplies.shift() ?? { body: (order = { ...order, contract_status: 'paid', guidance: '' }) };
      return undefined;
    });
    // The page clock runs on from NOW as real time passes: the countdown reads what is left of the quote.
    const t = await openFund({ clock: NOW });
    const { page } = t;
    await page.getByText('Fund with cash. Choose what you want', { exact: false }).waitFor();

    // The estimate in the default currency (AUD at 1.5 per USD) for Bitcoin.
    await page.locator('.fund-breakdown').getByText('Estimate').waitFor();
    assert.deepEqual(await page.locator('.fund-target option').allInnerTexts(), ['ETH', 'BTC — keep as Bitcoin']);
    await page.locator('.fund-line-emphasis').waitFor();
    assert.equal(
      await text(page.locator('.fund-line').nth(1)),
      'Buy Bitcoin ≈ 0.0012945 BTC at ~A$77,250.00/BTC · spot A$75,000.00 + ~3% peer premium (est.)',
    );
    assert.equal(await text(page.locator('.fund-line-last')), 'You receive ≈ 0.001233 BTC ~A$92.49');

    // A bad amount: a hint, no estimate, no way on.
    const amount = page.getByPlaceholder('100');
    await amount.fill('abc');
    await page.getByText('Enter a positive amount.').waitFor();
    assert.equal(await page.locator('.fund-breakdown').count(), 0);
    assert.equal(await page.getByRole('button', { name: /^Continue to fund/ }).isDisabled(), true);

    await amount.fill('150');
    await page.locator('.fund-target').selectOption('ueth');
    const cont = page.getByRole('button', { name: 'Continue to fund — get ETH' });
    await cont.click();
    await page.locator('.fund-message', { hasText: 'Peer venues are offline for maintenance.' }).waitFor();
    await cont.click();
    await page
      .locator('.fund-unreachable')
      .getByText(/^Cash funding is briefly unreachable — try again in a moment\..*the exact ETH you'll receive\.$/)
      .waitFor();
    assert.equal(await page.locator('.fund-message').count(), 0, 'a new attempt clears the old message');

    await cont.click();
    await page.locator('.fund-breakdown').getByText('Your quote').waitFor();
    assert.equal(await page.locator('.fund-unreachable').count(), 0);
    assert.equal(
      await text(page.locator('.fund-quote-note')),
      'Live rate: best of 12 real peer offers on Hodl Hodl · pay via PayID, Bank transfer, Cash deposit.',
    );
    // The countdown is read at a page time the test holds still (its timers
    // keep running), a minute after the start; then time flows again.
    await t.context.clock.setFixedTime(NOW + 60_000);
    await page
      .locator('.fund-countdown', {
        hasText: /^This quote expires in 4m 00s — place the order before then, or continue again for a fresh one\.$/,
      })
      .waitFor();
    await t.context.clock.setSystemTime(NOW + 60_000);
    const quoteBody = h.node.requests.filter((r) => r.path === `${DESK}/quote`).map((r) => r.body);
    assert.deepEqual(
      [...new Set(quoteBody)],
      [JSON.stringify({ fiat_currency: 'AUD', fiat_amount: '150', target_asset: 'ETH', recipient: ME_BRIDGE })],
    );

    // The order: escrow first, so no paying yet.
    await page.getByRole('button', { name: 'Place the order — pay cash, receive in wallet' }).click();
    const box = page.locator('.fund-order');
    await box
      .getByText('Waiting for the seller to fund escrow — do NOT pay yet. This updates automatically.')
      .waitFor();
    await box.getByText('The seller has 30 minutes to lock the Bitcoin in escrow.').waitFor();
    assert.equal(await page.getByRole('button', { name: "I've paid the seller" }).count(), 0);
    assert.equal(await page.locator('.fund-countdown').count(), 0, 'the countdown stops once ordered');

    // Ten seconds on the desk says escrow is funded: pay instructions appear.
    order = {
      ...order,
      contract_status: 'in_progress',
      guidance: '',
      payment_method: { name: 'PayID', details: 'payid: seller@example.au\nreference: ORD-1' },
      contract_value_fiat: '150.00',
    };
    await t.context.clock.fastForward(10_000);
    await page.locator('.fund-order[data-status="in_progress"]').waitFor();
    assert.equal(await box.locator('.fund-pay-details').innerText(), 'payid: seller@example.au\nreference: ORD-1');
    await box
      .getByText(
        'Pay exactly 150.00 AUD using these instructions, then confirm below. Never pay before this order shows escrow is funded (it is now).',
      )
      .waitFor();

    // The first confirmation is lost on the way; the second lands.
    await page.getByRole('button', { name: "I've paid the seller" }).click();
    await page
      .locator('.fund-message')
      .getByText(/^Couldn't reach the funding desk, so the seller may not have been told you paid\./)
      .waitFor();
    await page.getByRole('button', { name: "I've paid the seller" }).click();
    await box
      .getByText(
        'Waiting for the seller to release the Bitcoin. Once released it lands at the Bridge and your ETH is delivered automatically.',
      )
      .waitFor();
    assert.equal(await page.locator('.fund-message').count(), 0);

    // Released: the end state, and the page stops asking.
    order = { ...order, contract_status: 'completed' };
    await t.context.clock.fastForward(10_000);
    await box
      .getByText('Bitcoin released to the Bridge — your ETH is delivered after network confirmations.')
      .waitFor();
    // Effects run after paint, on timers the page clock holds back: let them run first.
    await t.context.clock.runFor(200);
    const reads = deskCalls().filter((c) => c.startsWith('GET')).length;
    await t.context.clock.fastForward(30_000);
    await t.context.clock.runFor(200);
    assert.equal(deskCalls().filter((c) => c.startsWith('GET')).length, reads, 'no reads after the end state');
    assert.deepEqual(
      deskCalls().filter((c) => !c.startsWith('GET')),
      [
        'POST /quote',
        'POST /quote',
        'POST /quote',
        'POST /order',
        'POST /order/ord%2F1/paid',
        'POST /order/ord%2F1/paid',
      ],
    );
    await t.check();
    await t.close();
  });

  it('drops a quote that runs out and says why, and tells a venue without one-click orders from a desk that is off', async () => {
    // Quotes for what is asked below: 100 USD.
    const usd = { ...QUOTE, fiat_amount_exact: '100.00', fiat_currency: 'USD' };
    const replies = [
      { body: { ...usd, expires_at: new Date(NOW + 90_000).toISOString() } },
      { body: { ...usd, orders_enabled: false, best_offer: { provider: 'peach', fiat_methods: [] } } },
    ];
    h.node.reply = services((method, path) => (method === 'POST' && path === '/quote' ? replies.shift() : undefined), {
      BTC: 50_000,
    });
    const t = await openFund({ clock: NOW });
    const { page } = t;
    // No ETH price anywhere: the estimate waits and says so.
    await page.locator('.fund-target').selectOption('ueth');
    await page.getByText('Live price unavailable — try again shortly.').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Continue to fund — get ETH' }).isDisabled(), true);

    await page.locator('.fund-target').selectOption('ubtc');
    await page.locator('.fund-currency').selectOption('USD');
    const cont = page.getByRole('button', { name: 'Continue to fund — get BTC' });
    await cont.click();
    await t.context.clock.setFixedTime(NOW + 5_000);
    await page
      .locator('.fund-countdown')
      .getByText(/expires in 1m 25s/)
      .waitFor();
    await t.context.clock.setSystemTime(NOW + 5_000);
    await t.context.clock.fastForward(91_000);
    await page
      .getByText(
        "That quote expired, so its Bitcoin address was retired — don't pay an address from an expired quote. Continue again for a fresh quote and address.",
      )
      .waitFor();
    assert.equal(await page.getByRole('button', { name: 'Place the order — pay cash, receive in wallet' }).count(), 0);
    assert.equal(await page.locator('.fund-breakdown').getByText('Estimate').count(), 1, 'back to the estimate');

    await cont.click();
    await page
      .getByText(
        "The cheapest offer right now is on Peach, which doesn't support one-click ordering yet. Buy 0.00194 BTC there and send it to your quote's Bitcoin address, or continue again for a fresh quote that may land on an auto-order venue.",
      )
      .waitFor();
    assert.equal(await page.getByRole('button', { name: 'Place the order — pay cash, receive in wallet' }).count(), 0);
    assert.equal(await page.locator('.fund-expired').count(), 0);
    // The text points at the quote's address, so the page shows it.
    assert.equal(await page.locator('.fund-intake').innerText(), "Your quote's Bitcoin address: bc1qintake");
    await page.setViewportSize({ width: 420, height: 760 });
    await page.screenshot({ path: join(ARTIFACT_DIR, 'fundcash-headless-420x760.png') });
    await t.check();
    await t.close();
  });

  it('drops a slow quote for an amount already changed, and an order placed as its quote runs out shows only its instructions', async () => {
    const gate = () => {
      let open;
      const opened = new Promise((r) => (open = r));
      return { open, opened };
    };
    const quoteGate = gate();
    const orderGate = gate();
    const quotes = [
      async () => (
        await quoteGate.opened,
        {
          body: {
            ...QUOTE,
            fiat_currency: 'USD',
            fiat_amount_exact: '100.00',
            breakdown: [{ label: 'You pay', value: '$100 USD' }],
          },
        }
      ),
      async () => ({
        body: {
          ...QUOTE,
          fiat_currency: 'USD',
          fiat_amount_exact: '900.00',
          expires_at: new Date(NOW + 10 * 60_000).toISOString(),
        },
      }),
    ];
    const order = {
      order_id: 'ord-2',
      contract_status: 'pending',
      guidance: 'The seller has 30 minutes to lock the Bitcoin in escrow.',
    };
    h.node.reply = services((method, path) => {
      if (method === 'POST' && path === '/quote') return quotes.shift()();
      if (method === 'POST' && path === '/order') return orderGate.opened.then(() => ({ body: order }));
      if (method === 'GET' && path === '/order/ord-2') return { body: order };
      return undefined;
    });
    const t = await openFund({ clock: NOW });
    const { page } = t;
    await page.locator('.fund-currency').selectOption('USD');
    const amount = page.getByPlaceholder('100');
    const cont = page.getByRole('button', { name: /^Continue to fund/ });
    await page.locator('.fund-breakdown').getByText('Estimate').waitFor();
    await cont.click();
    await page.getByRole('button', { name: 'Fetching live quote…' }).waitFor();
    await amount.fill('900');
    const answered = page.waitForResponse((r) => r.url().endsWith(`${DESK}/quote`));
    quoteGate.open();
    await answered;
    await t.context.clock.runFor(200);
    assert.equal(await amount.inputValue(), '900');
    assert.equal(await page.locator('.fund-breakdown').getByText('Your quote').count(), 0);
    assert.equal(await page.locator('.fund-breakdown').getByText('Estimate').count(), 1);
    assert.equal(await page.getByRole('button', { name: 'Place the order — pay cash, receive in wallet' }).count(), 0);
    assert.equal(await cont.isDisabled(), false);

    // A fresh quote; it runs out while the desk is placing the order, and the desk places it.
    await cont.click();
    await page.locator('.fund-countdown').waitFor();
    await page.getByRole('button', { name: 'Place the order — pay cash, receive in wallet' }).click();
    await page.getByRole('button', { name: 'Placing order…' }).waitFor();
    await t.context.clock.fastForward(10 * 60_000 + 1_000);
    const placed = page.waitForResponse((r) => r.url().endsWith(`${DESK}/order`));
    orderGate.open();
    await placed;
    await page.locator('.fund-order').getByText('The seller has 30 minutes to lock the Bitcoin in escrow.').waitFor();
    await t.context.clock.runFor(1_000);
    assert.equal(await page.locator('.fund-expired').count(), 0);
    assert.equal(await page.locator('.fund-countdown').count(), 0);
    await t.check();
    await t.close();
  });

  // An order in progress, then what took it away before: one character typed
  // into the amount, a visit to another tab, a reload. The order stays with its
  // id and payment details until the desk settles or cancels it.
  // The page writes the order to its storage just after showing it, and
  // forgets it just after showing its cancellation: a reload waits for that.
  const heldStored = (page) =>
    page.evaluate(() => Object.keys(localStorage).some((k) => k.startsWith('fundcash.openOrder.')));
  const leaving = [
    {
      name: 'a character typed into the amount',
      act: (page) =>
        page
          .getByPlaceholder('100')
          .press('End')
          .then(() => page.getByPlaceholder('100').pressSequentially('5')),
    },
    {
      name: 'a visit to another tab',
      act: async (page) => {
        await page.getByRole('button', { name: 'Wallet', exact: true }).click();
        await shownPage(page, 'wallet');
        await page.getByRole('button', { name: 'Fund', exact: true }).click();
        await shownPage(page, 'fundcash');
      },
    },
    {
      name: 'a reload',
      act: async (page) => {
        await until(() => heldStored(page));
        await reloadFund(page);
      },
    },
  ];
  for (const row of leaving) {
    it(`an order in progress stays, with its id and payment details, after ${row.name}, until the desk cancels it`, async () => {
      let order = {
        order_id: 'ord-9',
        contract_status: 'in_progress',
        guidance: '',
        contract_value_fiat: '100.00',
        fiat_currency: 'USD',
        payment_method: { name: 'PayID', details: 'payid: seller@example.au' },
      };
      h.node.reply = services((method, path) => {
        if (method === 'POST' && path === '/quote')
          return { body: { ...QUOTE, fiat_amount_exact: '100.00', fiat_currency: 'USD' } };
        if (method === 'POST' && path === '/order') return { body: order };
        if (method === 'GET' && path === '/order/ord-9') return { body: order };
        return undefined;
      });
      const t = await openFund({ clock: NOW });
      const { page } = t;
      await page.locator('.fund-currency').selectOption('USD');
      await page.getByRole('button', { name: /^Continue to fund/ }).click();
      await page.getByRole('button', { name: 'Place the order — pay cash, receive in wallet' }).click();
      const box = page.locator('.fund-order[data-status="in_progress"]');
      await box.getByText('Pay exactly 100.00 USD', { exact: false }).waitFor();

      await row.act(page);
      await box.getByText('Pay exactly 100.00 USD', { exact: false }).waitFor();
      assert.equal(await box.locator('.fund-order-id').textContent(), 'ord-9');
      assert.equal(await box.locator('.fund-pay-details').innerText(), 'payid: seller@example.au');
      assert.equal(await box.getByRole('button', { name: "I've paid the seller" }).count(), 1);
      assert.equal(await page.getByPlaceholder('100').inputValue(), '100', 'the amount the order was placed for');
      assert.equal(await page.getByPlaceholder('100').isDisabled(), true);

      // The desk cancels it: the form is free again, and a reload shows no order.
      order = { ...order, contract_status: 'canceled', guidance: 'The seller did not fund escrow.' };
      await t.context.clock.fastForward(10_000);
      await page.locator('.fund-order[data-status="canceled"]').waitFor();
      assert.equal(await page.getByPlaceholder('100').isDisabled(), false);
      await until(async () => !(await heldStored(page)));
      await reloadFund(page);
      await page.locator('.fund-breakdown').waitFor();
      assert.equal(await page.locator('.fund-order').count(), 0);
      await t.check();
      await t.close();
    });
  }

  // A dispute is followed across a reload until the desk resolves it; what
  // the desk says in between that does not read is never taken for where
  // the order stands.
  it('follows a disputed order across a reload until the desk resolves it, and reads no odd answer as an outcome', async () => {
    const paid = {
      order_id: 'ord-5',
      contract_status: 'paid',
      guidance: '',
      contract_value_fiat: '100.00',
      fiat_currency: 'USD',
    };
    let answer = { body: paid };
    h.node.reply = services((method, path) => {
      if (method === 'POST' && path === '/quote')
        return { body: { ...QUOTE, fiat_amount_exact: '100.00', fiat_currency: 'USD' } };
      if (method === 'POST' && path === '/order') return { body: paid };
      if (method === 'GET' && path === '/order/ord-5') return answer;
      return undefined;
    });
    const t = await openFund({ clock: NOW });
    const { page } = t;
    const box = page.locator('.fund-order');
    const amount = page.getByPlaceholder('100');
    const unread = box.locator('.fund-order-unread');
    const UNREAD =
      "The funding desk's last answer about this order could not be read, so the status above is the last one it gave. It is asked again every 10 seconds.";
    /** Runs the page clock to the next read of the order and waits for its answer. */
    const nextRead = async (reply) => {
      answer = reply;
      const read = page.waitForResponse((r) => r.url().endsWith(`${DESK}/order/ord-5`));
      await t.context.clock.fastForward(10_000);
      await read;
    };
    await page.locator('.fund-currency').selectOption('USD');
    await page.getByRole('button', { name: /^Continue to fund/ }).click();
    await page.getByRole('button', { name: 'Place the order — pay cash, receive in wallet' }).click();
    await box.getByText('Waiting for the seller to release the Bitcoin.', { exact: false }).waitFor();

    await nextRead({ body: { ...paid, contract_status: 'disputed' } });
    await box
      .getByText(
        'Order disputed. The venue settles the dispute — quote this order id to its support if they ask. This updates automatically until it is resolved.',
      )
      .waitFor();
    await until(() => heldStored(page));
    // Reloaded, the kept order is asked about at once (the page clock does not move): what the desk says now shows.
    answer = { body: { ...paid, contract_status: 'disputed', guidance: 'The venue is reviewing the dispute.' } };
    await reloadFund(page);
    await page
      .locator('.fund-order[data-status="disputed"]')
      .getByText('The venue is reviewing the dispute.')
      .waitFor();
    assert.equal(await box.locator('.fund-order-status').textContent(), 'Disputed');
    assert.equal(await box.locator('.fund-order-id').textContent(), 'ord-5');
    assert.equal(await amount.isDisabled(), true);

    // Each odd answer leaves the dispute as it was and says so; the next good one clears the note.
    const disputed = { body: { ...paid, contract_status: 'disputed' } };
    for (const odd of [
      { body: { ...paid, contract_status: 'RESOLVED' } },
      { body: { ...paid, contract_status: 'completed ' } },
      { body: { ...paid, contract_status: 'refunded' } },
      { body: { ...paid, contract_status: null } },
      { body: { ...paid, order_id: 'ord-6', contract_status: 'resolved' } },
      { status: 404, body: { public_status: 'order_not_found', message: 'No such order.' } },
      { status: 502, body: '<html>bad gateway</html>' },
    ]) {
      await nextRead(odd);
      await unread.getByText(UNREAD).waitFor();
      assert.equal(await page.locator('.fund-order[data-status="disputed"]').count(), 1, JSON.stringify(odd));
      assert.equal(await amount.isDisabled(), true);
      assert.equal(await heldStored(page), true);
      await nextRead(disputed);
      await unread.waitFor({ state: 'detached' });
    }

    await nextRead({
      body: { ...paid, contract_status: 'resolved', guidance: 'The venue refunded your cash to your bank.' },
    });
    await page
      .locator('.fund-order[data-status="resolved"]')
      .getByText('The venue refunded your cash to your bank.')
      .waitFor();
    assert.equal(await amount.isDisabled(), false);
    await until(async () => !(await heldStored(page)));
    const reads = deskCalls().filter((c) => c.startsWith('GET')).length;
    await t.context.clock.fastForward(30_000);
    await t.context.clock.runFor(200);
    assert.equal(deskCalls().filter((c) => c.startsWith('GET')).length, reads, 'no reads once resolved');
    await reloadFund(page);
    await page.locator('.fund-breakdown').waitFor();
    assert.equal(await page.locator('.fund-order').count(), 0);
    await t.check();
    await t.close();
  });

  // The click on Continue that follows a change of currency or amount in the
  // same frame asks for the quote of what the form shows, and that quote is
  // kept: the page clock is held so the frame cannot end between the two.
  for (const row of [
    {
      name: 'currency',
      change: (page) => page.locator('.fund-currency').selectOption('USD'),
      quote: { fiat_amount_exact: '100.00', fiat_currency: 'USD' },
      asked: { fiat_currency: 'USD', fiat_amount: '100' },
    },
    {
      name: 'amount',
      change: (page) => page.getByPlaceholder('100').fill('120'),
      quote: { fiat_amount_exact: '120.00', fiat_currency: 'AUD' },
      asked: { fiat_currency: 'AUD', fiat_amount: '120' },
    },
  ]) {
    it(`keeps the quote asked for in the frame the ${row.name} changed`, async () => {
      h.node.reply = services((method, p) => {
        if (method === 'POST' && p === '/quote') return { body: { ...QUOTE, ...row.quote } };
        return undefined;
      });
      const t = await openFund({ clock: NOW });
      const { page } = t;
      await page.locator('.fund-breakdown').getByText('Estimate').waitFor();
      await page.getByRole('button', { name: /^Continue to fund/ }).waitFor();
      await t.context.clock.pauseAt(NOW + 60_000);
      await row.change(page);
      await page.getByRole('button', { name: /^Continue to fund/ }).click();
      await until(() => deskCalls().length === 1);
      await t.context.clock.runFor(200);
      await page.getByRole('button', { name: 'Place the order — pay cash, receive in wallet' }).waitFor();
      const asked = h.node.requests.find((r) => r.path === `${DESK}/quote`);
      assert.deepEqual(
        [asked.json.fiat_currency, asked.json.fiat_amount],
        [row.asked.fiat_currency, row.asked.fiat_amount],
      );
      await t.check();
      await t.close();
    });
  }

  // An order whose figure is not its quote's is never shown as what to pay,
  // and an order id's control characters are shown, not obeyed.
  it('shows an order that asks for another figure than its quote as a mismatch, and its id with its controls visible', async () => {
    const id = 'ord-\u0007\u202e9';
    const order = {
      order_id: id,
      contract_status: 'in_progress',
      guidance: '',
      payment_method: { name: 'PayID', details: 'payid: seller@example.au' },
      contract_value_fiat: '1500.00',
      fiat_currency: 'AUD',
    };
    h.node.reply = services((method, p) => {
      if (method === 'POST' && p === '/quote') return { body: QUOTE };
      if (method === 'POST' && p === '/order') return { body: order };
      if (method === 'GET' && p.startsWith('/order/')) return { body: order };
      return undefined;
    });
    const t = await openFund({ clock: NOW });
    const { page } = t;
    await page.getByPlaceholder('100').fill('150');
    await page.getByRole('button', { name: /^Continue to fund/ }).click();
    await page.getByRole('button', { name: 'Place the order — pay cash, receive in wallet' }).click();
    const box = page.locator('.fund-order[data-status="in_progress"]');
    await box
      .getByRole('alert')
      .getByText(
        'This order asks for "1500.00" "AUD" for a quote of 150.00 AUD, which is not what was quoted: do NOT pay it.',
        {
          exact: false,
        },
      )
      .waitFor();
    assert.equal(await box.getByText('Pay exactly', { exact: false }).count(), 0);
    assert.equal(await box.locator('.fund-order-id').textContent(), 'ord-⟨U+0007⟩⟨U+202E⟩9');
    await t.check();
    await t.close();
  });

  // A kept order at 420 × 760 with the keyboard: its long id whole, with a
  // copy control; "I've paid the seller" keeps the focus while it is asked,
  // its failure is announced, and once the desk has it the focus moves to
  // what the order says now.
  it('a kept order with a 68-character id, paid with the keyboard', async () => {
    const id = `ord-${'7f3a9c'.repeat(10)}9c0d`;
    assert.equal(id.length, 68);
    const path = `/order/${id}`;
    let order = {
      order_id: id,
      contract_status: 'in_progress',
      guidance: '',
      contract_value_fiat: '100.00',
      fiat_currency: 'USD',
      payment_method: { name: 'PayID', details: 'payid: seller@example.au' },
    };
    const paid = [{ drop: true }];
    h.node.reply = services((method, p) => {
      if (method === 'POST' && p === '/quote')
        return { body: { ...QUOTE, fiat_amount_exact: '100.00', fiat_currency: 'USD' } };
      if (method === 'POST' && p === '/order') return { body: order };
      if (method === 'GET' && p === path) return { body: order };
      if (method === 'POST' && p === `${path}/paid`)
        return paid.shift() ?? { body: (order = { ...order, contract_status: 'paid' }) };
      return undefined;
    });
    const t = await openFund({ clock: NOW });
    const { page } = t;
    const box = page.locator('.fund-order');
    await walkFlow(t, 'fund', [
      {
        what: 'the order in progress',
        act: async () => {
          await page.locator('.fund-currency').selectOption('USD');
          await page.getByRole('button', { name: /^Continue to fund/ }).click();
          await page.getByRole('button', { name: 'Place the order — pay cash, receive in wallet' }).click();
          await page.locator('.fund-order[data-status="in_progress"]').waitFor();
        },
        check: async () => {
          assert.equal(await box.locator('.fund-order-id').textContent(), id);
          assert.equal(await box.locator('.fund-order-id').getAttribute('title'), id);
          assert.equal(await box.getByRole('button', { name: 'copy the order id' }).count(), 1);
        },
      },
      {
        what: "I've paid, with Enter, the desk unreachable",
        act: async () => {
          await box.getByRole('button', { name: "I've paid the seller" }).focus();
          await page.keyboard.press('Enter');
        },
        said: [['alert', 'Your cash is already sent — do NOT pay again.']],
        check: async () =>
          assert.equal(
            await page.evaluate(() => document.activeElement?.textContent?.trim()),
            "I've paid the seller",
            'the button kept the focus',
          ),
      },
      {
        what: "I've paid, with Enter, again",
        act: () => page.keyboard.press('Enter'),
        said: [['status', 'Waiting for the seller to release the Bitcoin.']],
        focus: '.fund-order [role="status"]',
        view: '.fund-order-text',
      },
    ]);
    await t.check();
    await t.close();
  });

  it('fills the swap link’s receive address for ATOM and ETH, and offers nothing without an account', async () => {
    h.node.reply = services(() => undefined);
    const ME_ETH = '0x' + 'Ab'.repeat(20);
    const t = await openFund({ answers: { eth_address: ME_ETH } });
    const { page } = t;
    const link = page.getByRole('link', { name: /^Open a no-account swap → get / });
    assert.equal(
      await link.getAttribute('href'),
      `https://${HOSTS.swap_aggregator_host}/en/anonpay/?ticker_to=xmr&network_to=Mainnet&best=Price`,
    );
    await page.getByText('You set the receive address on the Trocador page.').waitFor();
    await page.locator('.fund-swap').getByRole('button', { name: 'ATOM', exact: true }).click();
    const cosmos = on('cosmos', 7);
    await page.getByText(`Lands in your wallet: ${cosmos.slice(0, 10)}…${cosmos.slice(-6)}`).waitFor();
    assert.equal(
      await link.getAttribute('href'),
      `https://${HOSTS.swap_aggregator_host}/en/anonpay/?ticker_to=atom&network_to=Mainnet&address=${cosmos}&best=Price`,
    );
    assert.equal(await link.getAttribute('rel'), 'noopener noreferrer');
    await page.locator('.fund-swap').getByRole('button', { name: 'ETH', exact: true }).click();
    await page.getByText(`Lands in your wallet: ${ME_ETH.slice(0, 10)}…${ME_ETH.slice(-6)}`).waitFor();
    await until(() => t.nativeCalls.some(([c]) => c === 'eth_address'));
    await t.check();
    await t.close();

    const web = await openPage(h, { native: false, allowConsole: [/Failed to load resource/] });
    await shownPage(web.page);
    await web.page.getByRole('button', { name: 'Fund', exact: true }).click();
    await web.page
      .getByText('No account loaded. Paste an address on the Wallet tab (or unlock the vault) to fund.')
      .waitFor();
    await web.check();
    await web.close();
  });
});
