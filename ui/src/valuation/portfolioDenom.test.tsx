import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FeeInDisplayDenom } from './FeeInDisplayDenom';
import {
  fetchPivots,
  formatInDenom,
  fromUsd,
  PORTFOLIO_DENOM_EVENT,
  PORTFOLIO_DENOM_KEY,
  storedPortfolioDenom,
  USD_AUD_URL,
} from './portfolioDenom';
import { usePortfolioDenom } from './usePortfolioDenom';
import { cacheForTests } from '../native/cache';
import { getUsdPrice } from './pricing';
import { abciReply, ld } from '../../tests/unit/protobuf';
import { useServices, type MockReply } from '../../tests/unit/services';

const services = useServices();
const RATIO = 'https://core.morv.example/rpc/abci_query?path=%22/morv.seller.v1.Query/BackingRatio%22&data=0x';
const bridge = (symbol: string) => `https://bridge.morv.example/api/bridge/intake/price?source_asset=${symbol}`;
const live = (usd: number): MockReply => ({ body: { status: 'live', price_usd: usd } });
const PIVOTS: Record<string, MockReply> = {
  [bridge('ETH')]: live(2000),
  [bridge('BTC')]: live(50000),
  [RATIO]: { body: abciReply(ld(1, '2')) },
  [USD_AUD_URL]: { body: { 'usd-coin': { aud: 1.5 } } },
};

let host: HTMLElement;
beforeEach(() => {
  cacheForTests.reset();
  localStorage.clear();
  host = document.createElement('div');
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(1_750_000_000_000);
});
afterEach(() => {
  render(null, host);
  vi.useRealTimers();
});

describe('the stored choice', () => {
  it.each<[string | null, string]>([
    [null, 'MORV'],
    ['BTC', 'BTC'],
    ['USD', 'USD'],
    ['GBP', 'MORV'],
    ['usd', 'MORV'],
  ])('%j reads as %s', (stored, want) => {
    if (stored !== null) localStorage.setItem(PORTFOLIO_DENOM_KEY, stored);
    expect(storedPortfolioDenom()).toBe(want);
  });

  it('reads as MORV when storage fails', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(storedPortfolioDenom()).toBe('MORV');
  });
});

describe('usePortfolioDenom', () => {
  const seen: Record<string, string> = {};
  let choose: (d: string) => void = () => undefined;
  function Probe({ name }: { name: string }) {
    const [denom, set] = usePortfolioDenom();
    seen[name] = denom;
    if (name === 'a') choose = set;
    return null;
  }
  const mount = () =>
    act(() =>
      render(
        <>
          <Probe name="a" />
          <Probe name="b" />
        </>,
        host,
      ),
    );

  it('a choice reaches every user in the window at once, is stored, and is announced', async () => {
    const announced: unknown[] = [];
    const listen = (e: Event) => announced.push((e as CustomEvent).detail);
    window.addEventListener(PORTFOLIO_DENOM_EVENT, listen);
    await mount();
    expect(seen).toEqual({ a: 'MORV', b: 'MORV' });
    await act(() => choose('BTC'));
    expect(seen).toEqual({ a: 'BTC', b: 'BTC' });
    expect(localStorage.getItem(PORTFOLIO_DENOM_KEY)).toBe('BTC');
    expect(announced).toEqual(['BTC']);
    window.removeEventListener(PORTFOLIO_DENOM_EVENT, listen);
  });

  it('follows another window through the storage event of its key only', async () => {
    await mount();
    localStorage.setItem(PORTFOLIO_DENOM_KEY, 'ETH');
    await act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'other' }));
    });
    expect(seen.b).toBe('MORV');
    await act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: PORTFOLIO_DENOM_KEY }));
    });
    expect(seen).toEqual({ a: 'ETH', b: 'ETH' });
    localStorage.setItem(PORTFOLIO_DENOM_KEY, 'nonsense');
    await act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: PORTFOLIO_DENOM_KEY }));
    });
    expect(seen.b).toBe('MORV');
  });

  it('still follows in the window when storage refuses the write', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    await mount();
    await act(() => choose('AUD'));
    expect(seen).toEqual({ a: 'AUD', b: 'AUD' });
  });
});

describe('conversion and formatting', () => {
  const ref = { ethUsd: 2000, btcUsd: 50000, morvUsd: 2, usdAud: 1.5 };
  it.each<[string, object, number | null]>([
    ['USD', {}, 100],
    ['ETH', ref, 0.05],
    ['BTC', ref, 0.002],
    ['MORV', ref, 50],
    ['AUD', ref, 150],
    ['ETH', {}, null],
    ['ETH', { ethUsd: 0 }, null],
    ['AUD', { usdAud: 0 }, null],
    ['GBP', ref, null],
  ])('100 USD in %s with %j is %j', (denom, pivots, want) => {
    expect(fromUsd(100, denom, pivots)).toBe(want);
  });

  it.each<[number | null, string, string]>([
    [1234.5, 'USD', '$1,234.50'],
    [0.00001234567, 'BTC', '₿0.000012'],
    [1234.567, 'MORV', '1,234.57 MORV'],
    [2, 'ETH', 'Ξ2'],
    [1.23456789, 'ETH', 'Ξ1.234568'],
    [3, 'AUD', 'A$3.00'],
    [0.5, 'MORV', '0.5 MORV'],
    [null, 'USD', '—'],
    [1834567.12, 'USD', '$1,834,567.12'],
    [1e300, 'USD', '$1E300'],
    [-2.5e18, 'MORV', '-2.5E18 MORV'],
  ])('formatInDenom(%j, %s) is %s', (value, denom, want) => {
    expect(formatInDenom(value, denom)).toBe(want);
  });

  it.each<[number, string, string]>([
    [0.0021, 'MORV', '0.0021 MORV'],
    [0.000004567, 'USD', '$0.0000046'],
    [0.0000000012, 'ETH', 'Ξ0.0000000012'],
    [0.5, 'MORV', '0.5 MORV'],
    [12.345, 'USD', '$12.35'],
  ])('a fee of %j %s keeps its significant digits: %s', (value, denom, want) => {
    expect(formatInDenom(value, denom, { significant: true })).toBe(want);
  });
});

describe('reference values', () => {
  it('reads the three prices and the AUD rate at once', async () => {
    services.answer(PIVOTS);
    expect(await fetchPivots()).toEqual({ ethUsd: 2000, btcUsd: 50000, morvUsd: 2, usdAud: 1.5 });
    expect(services.seen().sort()).toEqual(
      [bridge('BTC'), bridge('ETH'), RATIO, USD_AUD_URL].map((u) => `GET ${u}`).sort(),
    );
  });

  it('leaves out what cannot be read; a failed AUD read is not kept, a good one is kept 5 minutes', async () => {
    services.answer({ [USD_AUD_URL]: { status: 429, body: {} } });
    const none = await fetchPivots();
    expect(none).toEqual({});
    services.answer({ [USD_AUD_URL]: { body: { 'usd-coin': { aud: 1.6 } } } });
    expect((await fetchPivots()).usdAud).toBe(1.6);
    services.node.requests.length = 0;
    vi.setSystemTime(Date.now() + 299_999);
    services.answer({ [USD_AUD_URL]: { body: { 'usd-coin': { aud: 9 } } } });
    expect((await fetchPivots()).usdAud).toBe(1.6);
    expect(services.seen()).not.toContain(`GET ${USD_AUD_URL}`);
    vi.setSystemTime(Date.now() + 60_001);
    expect((await fetchPivots()).usdAud).toBe(9);
  });
});

describe('FeeInDisplayDenom', () => {
  const label = () => host.querySelector('.fee-in-denom');
  let choose: (d: string) => void = () => undefined;
  function Chooser() {
    choose = usePortfolioDenom()[1];
    return null;
  }
  const show = (props: { feeDenom: string; feeBaseAmount: string | number; decimals: number }) =>
    act(() =>
      render(
        <>
          <Chooser />
          <FeeInDisplayDenom {...props} />
        </>,
        host,
      ),
    );

  it('shows the fee in the display denomination and follows a change at once', async () => {
    localStorage.setItem(PORTFOLIO_DENOM_KEY, 'USD');
    services.answer({ ...PIVOTS, [bridge('ATOM')]: live(10) });
    await show({ feeDenom: 'uatom', feeBaseAmount: '50000', decimals: 6 });
    await vi.waitFor(() => expect(label()?.textContent).toBe(` · ≈ ${formatInDenom(0.5, 'USD')}`));
    expect(label()?.className).toBe('muted fee-in-denom');
    await act(() => choose('MORV'));
    await vi.waitFor(() => expect(label()?.textContent).toBe(` · ≈ ${formatInDenom(0.25, 'MORV')}`));
  });

  it.each<
    [string, Record<string, MockReply>, { feeDenom: string; feeBaseAmount: string | number; decimals: number }, string]
  >([
    ['a fee of 0', { [bridge('ATOM')]: live(10) }, { feeDenom: 'uatom', feeBaseAmount: '0', decimals: 6 }, 'USD'],
    ['a fee the cascade cannot price', {}, { feeDenom: 'ukelv', feeBaseAmount: 2000, decimals: 6 }, 'USD'],
    [
      'AUD without its rate',
      { [bridge('ATOM')]: live(10), [USD_AUD_URL]: { status: 500, body: {} } },
      { feeDenom: 'uatom', feeBaseAmount: 5000, decimals: 6 },
      'AUD',
    ],
  ])('shows nothing for %s', async (_name, routes, props, denom) => {
    localStorage.setItem(PORTFOLIO_DENOM_KEY, denom);
    services.answer({ ...PIVOTS, ...routes });
    await show(props);
    // The label's own reads are in flight in the shared cache: these settle after them.
    await act(async () => {
      await Promise.all([getUsdPrice(props.feeDenom), fetchPivots()]);
    });
    expect(label()).toBeNull();
  });
});
