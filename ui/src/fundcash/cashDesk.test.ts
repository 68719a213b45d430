import { beforeEach, describe, expect, it } from 'vitest';
import { cacheForTests } from '../native/cache';
import { useServices, type MockReply } from '../../tests/unit/services';
import { visibleControls } from '../chains/format';
import * as d from './cashDesk';

const services = useServices();
const DESK = 'https://bridge.morv.example/api/bridge/fund-with-cash';
const RATES = 'https://api.coingecko.com/api/v3/simple/price?ids=bitcoin&vs_currencies=usd,eur,gbp,aud';

beforeEach(() => cacheForTests.reset());

describe('the cash estimate', () => {
  it('prices 100 USD of a one-dollar asset at a 50,000 USD Bitcoin', () => {
    const e = d.estimateCashFunding({
      fiatAmount: 100,
      targetDenom: 'uusdc',
      targetSymbol: 'USDC',
      btcSpotUsd: 50_000,
      targetSpotUsd: 1,
    })!;
    expect(e.effectiveBtcPriceFiat).toBeCloseTo(51_500, 9);
    expect(e.effectiveBtcPriceUsd).toBeCloseTo(51_500, 9);
    expect(e.btcAmount).toBeCloseTo(0.00194175, 8);
    expect(e.btcAmount * e.btcSpotUsd).toBeCloseTo(97.09, 2);
    expect(e.bridgeFeeTarget).toBeCloseTo(0.0941, 4);
    expect(e.netTargetOut).toBeCloseTo(93.99, 2);
    expect(e.netTargetUsd).toBeCloseTo(93.99, 2);
    expect(e.live).toBe(false);
    expect(e.lines).toEqual([
      { label: 'You pay', value: '$100.00 USD' },
      {
        label: 'Buy Bitcoin',
        value: '≈ 0.00194175 BTC',
        sub: 'at ~$51,500.00/BTC · spot $50,000.00 + ~3% peer premium (est.)',
      },
      { label: 'Network fees', value: '− $3.00', sub: 'Bitcoin + delivery network (est.)', deduction: true },
      { label: 'Bridge conversion (0.1%)', value: '− 0.094087 USDC', sub: 'BTC → USDC', deduction: true },
      { label: 'You receive', value: '≈ 93.9933 USDC', sub: '~$93.99', emphasis: true },
    ]);
  });

  it('works in the paying currency and names the delivery network', () => {
    const e = d.estimateCashFunding({
      fiatAmount: 1545,
      fiatCurrency: 'AUD',
      fiatPerUsd: 1.5,
      targetDenom: 'ueth',
      targetSymbol: 'ETH',
      btcSpotUsd: 50_000,
      targetSpotUsd: 2_000,
      peerPremiumBps: 0,
      networkFeeUsd: 0,
    })!;
    // 1545 A$ at 75,000 A$/BTC is 0.0206 BTC = 1030 USD = 0.515 ETH gross.
    expect(e.btcAmount).toBeCloseTo(0.0206, 12);
    expect(e.netTargetOut).toBeCloseTo(0.515 * 0.999, 12);
    expect(e.lines.map((l) => [l.value, l.sub])).toEqual([
      ['A$1,545.00 AUD', undefined],
      ['≈ 0.0206 BTC', 'at ~A$75,000.00/BTC · spot A$75,000.00 + ~0% peer premium (est.)'],
      ['− A$0.00', 'Bitcoin + Ethereum network (est.)'],
      ['− 0.000515 ETH', 'BTC → ETH'],
      ['≈ 0.514485 ETH', '~A$1,543.46'],
    ]);
  });

  it.each([
    ['BTC', 'Bitcoin network (est.)'],
    ['PAXG', 'Bitcoin + Ethereum network (est.)'],
    ['POL', 'Bitcoin + Polygon network (est.)'],
  ])('network fee line for %s', (symbol, sub) => {
    const e = d.estimateCashFunding({
      fiatAmount: 100,
      targetDenom: 'x',
      targetSymbol: symbol,
      btcSpotUsd: 50_000,
      targetSpotUsd: 1,
    })!;
    expect(e.lines[2].sub).toBe(sub);
  });

  it('eats the whole amount into fees without going below zero', () => {
    const e = d.estimateCashFunding({
      fiatAmount: 2,
      targetDenom: 'uusdc',
      targetSymbol: 'USDC',
      btcSpotUsd: 50_000,
      targetSpotUsd: 1,
    })!;
    expect([e.netTargetOut, e.bridgeFeeTarget]).toEqual([0, 0]);
    expect(e.lines[e.lines.length - 1].value).toBe('≈ 0 USDC');
  });

  it.each<[string, Partial<d.CashEstimateInput>]>([
    ['no amount', { fiatAmount: 0 }],
    ['a negative amount', { fiatAmount: -5 }],
    ['an amount that is not a number', { fiatAmount: NaN }],
    ['no Bitcoin price', { btcSpotUsd: 0 }],
    ['no target price', { targetSpotUsd: Infinity }],
    ['no rate for a currency other than USD', { fiatCurrency: 'EUR', fiatPerUsd: undefined }],
    ['a rate of zero', { fiatCurrency: 'EUR', fiatPerUsd: 0 }],
  ])('nothing with %s', (_name, change) => {
    expect(
      d.estimateCashFunding({
        fiatAmount: 100,
        targetDenom: 'uusdc',
        targetSymbol: 'USDC',
        btcSpotUsd: 50_000,
        targetSpotUsd: 1,
        ...change,
      }),
    ).toBeUndefined();
  });

  it.each([
    ['', undefined],
    ['  ', undefined],
    ['abc', undefined],
    ['0', undefined],
    ['-1', undefined],
    ['100.50', 100.5],
    [' 7 ', 7],
    ['0x10', undefined],
    ['1e-7', undefined],
    ['1e6', undefined],
    ['100.555', undefined],
    ['Infinity', undefined],
  ])('the amount %j reads as %j', (text, want) => {
    expect(d.parseFiatAmount(text)).toBe(want);
  });

  it.each([
    [1234.5678, '1,234.57'],
    [12.345678, '12.3457'],
    [0.0123456789, '0.012346'],
    [0.000123456789, '0.00012346'],
    [2, '2'],
    [0, '0'],
    [NaN, '0'],
  ])('an asset amount of %d reads %j', (n, want) => {
    expect(d.assetText(n)).toBe(want);
  });
});

describe('targets', () => {
  it('leaves out the maker’s own tokens', () => {
    const denoms = d.CASH_TARGETS.map((a) => a.denom);
    expect(denoms).toContain('ubtc');
    expect(denoms).not.toContain('umorv');
  });

  it.each<[string, { source_asset: string; target_asset: string }[], string[]]>([
    [
      'routes from BTC by symbol or denomination, any case',
      [
        { source_asset: 'btc', target_asset: 'eth' },
        { source_asset: 'BTC', target_asset: 'UATOM' },
        { source_asset: 'ATOM', target_asset: 'USDC' },
      ],
      ['uatom', 'ueth'],
    ],
    [
      'nothing that matches: every target',
      [{ source_asset: 'BTC', target_asset: 'DOGE' }],
      d.CASH_TARGETS.map((a) => a.denom),
    ],
  ])('%s', (_name, routes, want) => {
    const got = d.narrowTargets(
      d.CASH_TARGETS,
      routes.map((r, i) => ({ route_id: String(i), ...r })),
    );
    expect(got.map((a) => a.denom)).toEqual(want);
  });
});

describe('following a quote', () => {
  it.each<[string, unknown, boolean]>([
    [
      'ready with an id and an address',
      { public_status: 'quote_ready_fund_with_cash', quote_id: 'q1', btc_intake_address: 'bc1q' },
      true,
    ],
    ['another status', { public_status: 'quote_ready', quote_id: 'q1', btc_intake_address: 'bc1q' }, false],
    ['no address', { public_status: 'quote_ready_fund_with_cash', quote_id: 'q1', btc_intake_address: '' }, false],
    ['not an object', 'quote_ready_fund_with_cash', false],
  ])('a quote %s is ready: %j', (_name, quote, want) => {
    expect(d.isCashQuoteReady(quote)).toBe(want);
  });

  it('names the venue and the first three ways to pay', () => {
    const q = d.readCashQuote({
      offers_considered: 14,
      best_offer: { provider: 'robosats', fiat_methods: ['PayID', 'Bank', 'Cash', 'Wise'] },
    });
    expect(d.quoteNote(q)).toBe('Live rate: best of 14 real peer offers on RoboSats · pay via PayID, Bank, Cash.');
    expect(d.quoteNote(d.readCashQuote({}))).toBe('Live rate: best of … real peer offers.');
  });

  it.each([
    [
      'peach',
      "The cheapest offer right now is on Peach, which doesn't support one-click ordering yet. Buy 0.0019 BTC there and send it to your quote's Bitcoin address, or continue again for a fresh quote that may land on an auto-order venue.",
    ],
    [
      'hodlhodl',
      'Cash ordering is briefly offline — try again shortly. (Already holding Bitcoin? Pay it directly on the Bridge intake lane instead.)',
    ],
    [
      '',
      'Cash ordering is briefly offline — try again shortly. (Already holding Bitcoin? Pay it directly on the Bridge intake lane instead.)',
    ],
  ])('orders off with the best offer on %j', (provider, want) => {
    expect(d.ordersOffText(d.readCashQuote({ btc_amount_exact: '0.0019', best_offer: { provider } }))).toBe(want);
  });

  it.each<[string, Record<string, unknown>, string | undefined]>([
    ['pending', {}, 'Waiting for the seller to fund escrow — do NOT pay yet. This updates automatically.'],
    ['depositing', {}, 'Waiting for the seller to fund escrow — do NOT pay yet. This updates automatically.'],
    [
      'paid',
      {},
      'Waiting for the seller to release the Bitcoin. Once released it lands at the Bridge and your ETH is delivered automatically.',
    ],
    ['completed', {}, 'Bitcoin released to the Bridge — your ETH is delivered after network confirmations.'],
    ['canceled', {}, 'Order canceled.'],
    [
      'disputed',
      { guidance: 'A moderator is looking at it.' },
      'A moderator is looking at it. The venue settles the dispute — quote this order id to its support if they ask. This updates automatically until it is resolved.',
    ],
    [
      'disputed',
      {},
      'Order disputed. The venue settles the dispute — quote this order id to its support if they ask. This updates automatically until it is resolved.',
    ],
    ['resolved', {}, 'Order resolved.'],
    ['in_progress', {}, undefined],
    [
      'escrow_funded',
      {},
      "The funding desk has not said where this order stands — don't pay anyone until it shows payment instructions here. This updates automatically.",
    ],
  ])('the order box for %s', (status, extra, want) => {
    expect(d.orderStateText(d.readCashOrder({ order_id: 'o', contract_status: status, ...extra }), 'ETH')).toBe(want);
  });

  // What the desk says about an order is read only when it names the order and a state the page knows.
  it.each<[string, unknown, string | undefined, string | undefined]>([
    ['an order in a known state', { order_id: 'o1', contract_status: 'disputed' }, undefined, 'disputed'],
    ['the order asked about', { order_id: 'o1', contract_status: 'resolved' }, 'o1', 'resolved'],
    ['another order than the one asked about', { order_id: 'o2', contract_status: 'resolved' }, 'o1', undefined],
    ['a state in capitals', { order_id: 'o1', contract_status: 'RESOLVED' }, 'o1', undefined],
    ['a state with a space', { order_id: 'o1', contract_status: 'completed ' }, 'o1', undefined],
    ['a state the page does not know', { order_id: 'o1', contract_status: 'complete' }, 'o1', undefined],
    ['no state', { order_id: 'o1' }, 'o1', undefined],
    ['a state that is not text', { order_id: 'o1', contract_status: 3 }, 'o1', undefined],
    ['an id that is not text', { order_id: 1, contract_status: 'paid' }, undefined, undefined],
    ['no order at all', { public_status: 'not_found', message: 'gone' }, 'o1', undefined],
  ])('%s', (_name, reply, asked, state) => {
    expect(d.readOrderReply(reply, asked)?.contract_status).toBe(state);
  });

  // A quote is used only for the amount and currency asked; an order only for its quote's figure and currency.
  it.each<[string, string, string, boolean]>([
    ['the amount asked, in the currency asked', '100.00', 'USD', true],
    ['the amount asked without decimals', '100', 'USD', true],
    ['a negative amount', '-100.00', 'USD', false],
    ['an exponent', '1e2', 'USD', false],
    ['a huge amount', '100000000000000000000000.00', 'USD', false],
    ['ten times the amount', '1000.00', 'USD', false],
    ['another currency', '100.00', 'EUR', false],
    ['a blank', ' 100.00', 'USD', false],
  ])('a quote of %s is used: %j %j → %j', (_name, amount, currency, used) => {
    const quote = d.readCashQuote({ fiat_amount_exact: amount, fiat_currency: currency });
    expect(d.quoteMismatch(quote, 100, 'USD') === '').toBe(used);
  });

  it.each<[string, Record<string, string>, boolean]>([
    ['the quote’s figure and currency', { contract_value_fiat: '100.00', fiat_currency: 'USD' }, true],
    ['no figure of its own: the quote’s', {}, true],
    ['a negative figure', { contract_value_fiat: '-100.00', fiat_currency: 'USD' }, false],
    ['an exponent', { contract_value_fiat: '1e6', fiat_currency: 'USD' }, false],
    ['ten times the quote', { contract_value_fiat: '1000.00', fiat_currency: 'USD' }, false],
    ['another currency', { contract_value_fiat: '100.00', fiat_currency: 'EUR' }, false],
  ])('an order with %s is paid as shown: %j', (_name, over, paid) => {
    const quote = d.readCashQuote({ fiat_amount_exact: '100.00', fiat_currency: 'USD' });
    const order = d.readCashOrder({ order_id: 'o', contract_status: 'in_progress', ...over });
    const mismatch = d.orderMismatch(order, quote);
    expect(mismatch === '').toBe(paid);
    if (!paid) expect(mismatch).toContain('do NOT pay it');
  });

  it('shows every control and direction character of an id as its code point', () => {
    expect(visibleControls('ord-\u0007\u001b\u0000\u202e1')).toBe('ord-⟨U+0007⟩⟨U+001B⟩⟨U+0000⟩⟨U+202E⟩1');
    expect(visibleControls('ord-7f3a')).toBe('ord-7f3a');
  });

  it('asks for the order’s own amount first, then the quote’s, then what was typed', () => {
    const quote = d.readCashQuote({ fiat_amount_exact: '101.20', fiat_currency: 'EUR' });
    const order = (o: object) => d.readCashOrder({ order_id: 'o', contract_status: 'in_progress', ...o });
    expect(
      d.payExactlyText(order({ contract_value_fiat: '100.95', fiat_currency: 'AUD' }), quote, '100', 'GBP'),
    ).toMatch(/^Pay exactly 100\.95 AUD using/);
    expect(d.payExactlyText(order({}), quote, '100', 'GBP')).toMatch(/^Pay exactly 101\.20 EUR using/);
    expect(d.payExactlyText(order({}), null, '100', 'GBP')).toBe(
      'Pay exactly 100 GBP using these instructions, then confirm below. Never pay before this order shows escrow is funded (it is now).',
    );
  });
});

describe('the desk over HTTP', () => {
  it.each<[string, MockReply, d.DeskReply]>([
    [
      'a JSON reply',
      { body: { public_status: 'quote_ready_fund_with_cash', quote_id: 'q1' } },
      { data: { public_status: 'quote_ready_fund_with_cash', quote_id: 'q1' }, unreachable: false },
    ],
    [
      'a failure that says why',
      { status: 500, body: { public_status: 'route_paused', message: 'paused' } },
      { data: { public_status: 'route_paused', message: 'paused' }, unreachable: false },
    ],
    [
      'a failure without a status text',
      { status: 502, body: { public_status: 7, message: 'bad gateway' } },
      { data: null, unreachable: true },
    ],
    ['a reply that is not JSON', { body: 'maintenance' }, { data: null, unreachable: true }],
    ['no answer at all', { drop: true }, { data: null, unreachable: true }],
  ])('%s', async (_name, reply, want) => {
    services.answer({ [`${DESK}/quote`]: reply });
    expect(
      await d.requestCashQuote({
        fiatCurrency: 'AUD',
        fiatAmount: 100.5,
        targetSymbol: 'ETH',
        recipient: 'bridge1xyz',
      }),
    ).toEqual(want);
    const [request] = services.node.requests;
    expect(request.method).toBe('POST');
    expect(request.headers['content-type']).toBe('application/json');
    expect(request.body).toBe(
      '{"fiat_currency":"AUD","fiat_amount":"100.5","target_asset":"ETH","recipient":"bridge1xyz"}',
    );
  });

  it('orders, reads and confirms under the encoded order id', async () => {
    const order = { order_id: 'o/1', contract_status: 'pending' };
    services.answer({
      [`${DESK}/order`]: { body: order },
      [`${DESK}/order/o%2F1`]: { body: { ...order, contract_status: 'in_progress' } },
      [`${DESK}/order/o%2F1/paid`]: { body: { ...order, contract_status: 'paid' } },
    });
    expect(await d.placeCashOrder('q1')).toEqual({ data: order, unreachable: false });
    expect(await d.fetchCashOrder('o/1')).toEqual({ ...order, contract_status: 'in_progress' });
    expect(await d.confirmCashPaid('o/1')).toEqual({ data: { ...order, contract_status: 'paid' }, unreachable: false });
    expect(services.node.requests.map((r) => [r.method, r.path, r.body])).toEqual([
      ['POST', '/api/bridge/fund-with-cash/order', '{"quote_id":"q1"}'],
      ['GET', '/api/bridge/fund-with-cash/order/o%2F1', ''],
      ['POST', '/api/bridge/fund-with-cash/order/o%2F1/paid', '{}'],
    ]);
  });

  it.each(['..', '.'])('sends nothing for the order id %j: no order read, no confirmation taken', async (id) => {
    services.answer({});
    expect(await d.fetchCashOrder(id)).toBeUndefined();
    expect(await d.confirmCashPaid(id)).toEqual({ data: null, unreachable: false });
    expect(services.node.requests).toEqual([]);
  });

  it('reads no order from a failure without a status text', async () => {
    services.answer({ [`${DESK}/order/o1`]: { status: 404, body: { message: 'gone' } } });
    expect(await d.fetchCashOrder('o1')).toBeUndefined();
  });

  it.each<[string, d.DeskReply, string]>([
    ['unreachable', { data: null, unreachable: true }, 'U'],
    ['refused with a message', { data: { message: 'sold out' }, unreachable: false }, 'sold out'],
    ['refused without one', { data: { message: '' }, unreachable: false }, 'R'],
    [
      'naming an order that does not read',
      { data: { order_id: 'o1', contract_status: 'weird', message: 'done' }, unreachable: false },
      'N',
    ],
  ])('a failed desk call %s', (_name, reply, want) => {
    expect(d.deskFailureText(reply, 'U', 'R', 'N')).toBe(want);
  });

  it('takes a currency rate from the market’s Bitcoin prices, one read for all currencies', async () => {
    services.answer({ [RATES]: { body: { bitcoin: { usd: 50_000, eur: 46_000, gbp: 40_000, aud: 75_000 } } } });
    expect(await d.fetchFiatPerUsd('USD')).toBe(1);
    expect(await d.fetchFiatPerUsd('EUR')).toBeCloseTo(0.92, 12);
    expect(await d.fetchFiatPerUsd('AUD')).toBeCloseTo(1.5, 12);
    expect(services.seen()).toEqual([`GET ${RATES}`]);
  });

  it.each<[string, MockReply]>([
    ['a failing market', { status: 500, body: { bitcoin: { usd: 1, eur: 1 } } }],
    ['a currency it lacks', { body: { bitcoin: { usd: 50_000 } } }],
    ['a price of zero', { body: { bitcoin: { usd: 0, eur: 1 } } }],
  ])('no rate from %s, and the failure is not kept', async (_name, reply) => {
    services.answer({ [RATES]: reply });
    expect(await d.fetchFiatPerUsd('EUR')).toBeUndefined();
    if (reply.status) {
      await d.fetchFiatPerUsd('EUR');
      expect(services.seen()).toEqual([`GET ${RATES}`, `GET ${RATES}`]);
    }
  });
});

describe('the no-account swap link', () => {
  it.each<[d.SwapLinkInput, string]>([
    [
      { tickerTo: 'XMR', networkTo: 'Mainnet' },
      'https://trocador.app/en/anonpay/?ticker_to=xmr&network_to=Mainnet&best=Price',
    ],
    [
      {
        tickerTo: 'atom',
        networkTo: 'Mainnet',
        address: 'cosmos1abc',
        tickerFrom: 'BTC',
        networkFrom: 'Mainnet',
        amount: '0.01',
      },
      'https://trocador.app/en/anonpay/?ticker_to=atom&network_to=Mainnet&address=cosmos1abc&ticker_from=btc&network_from=Mainnet&amount=0.01&best=Price',
    ],
  ])('%j', (input, want) => {
    expect(d.buildSwapLink(input)).toBe(want);
  });

  it('shortens the receive address', () => {
    expect(d.landsInText('cosmos1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqzzzzzz')).toBe(
      'Lands in your wallet: cosmos1qqq…zzzzzz',
    );
    expect(d.landsInText('')).toBe('You set the receive address on the Trocador page.');
  });
});
