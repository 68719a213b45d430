import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bech32Encode } from '../native/encoding';
import { chainById, type ChainRecord } from './registry';
import { cacheForTests } from '../native/cache';
import { BALANCES_ANSWER_MS, type BalancesState } from './balances';
import { useBalances } from './useBalances';

const core = chainById('morv')!;
const zidad = chainById('zidad')!;
const ME = bech32Encode('morv', new Uint8Array(20).fill(7));

let host: HTMLElement;
let seen: BalancesState;
function Probe({ chain, address, k }: { chain: ChainRecord; address: string; k?: string }) {
  seen = useBalances(chain, address, k);
  return null;
}
const settle = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
  });
async function show(chain: ChainRecord, address: string, k?: string) {
  await act(async () => render(<Probe chain={chain} address={address} k={k} />, host));
  await settle();
}

let urls: string[];
function node(routes: (url: string) => Response) {
  urls = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) => (urls.push(url), routes(url))),
  );
}
const ok = (body: unknown) => new Response(JSON.stringify(body), { status: 200 });

beforeEach(() => {
  host = document.createElement('div');
  cacheForTests.reset();
});
afterEach(() => {
  render(null, host);
  vi.unstubAllGlobals();
});

describe('useBalances', () => {
  it.each<[string, ChainRecord, string, Partial<BalancesState>]>([
    ['an empty address', core, '  ', { address: '', loading: false, coins: [] }],
    ['text that is not bech32', core, 'hello', { address: '', error: 'not a valid bech32 address' }],
    [
      'a chain that cannot be read',
      { ...core, queryMode: 'none' },
      ME,
      { address: ME, loading: false, unavailable: core.notes },
    ],
  ])('%s reads nothing', async (_name, chain, address, want) => {
    node(() => ok({}));
    await show(chain, address);
    expect(seen).toMatchObject(want);
    expect(urls).toEqual([]);
  });

  it('keeps a coin whose amount does not read apart, by its denomination, never as an amount', async () => {
    const balances = [
      { denom: 'ukelv', amount: '3' },
      { denom: 'uatom', amount: '0x10' },
      { denom: 'uosmo', amount: ' 12 ' },
      { denom: 'utia', amount: 5 },
      { denom: 'uakt' },
      { denom: '', amount: '9' },
    ];
    node((url) => (url.endsWith('/status') ? ok({}) : ok({ balances })));
    await show(zidad, ME);
    expect([seen.coins, seen.unreadable]).toEqual([
      [
        { denom: 'ukelv', amount: '3' },
        { denom: 'utia', amount: '5' },
      ],
      ['uatom', 'uosmo', 'uakt'],
    ]);
  });

  it('reads balances and height under the chain prefix; a failed height is just absent', async () => {
    node((url) =>
      url.endsWith('/status') ? new Response('', { status: 502 }) : ok({ balances: [{ denom: 'ukelv', amount: '3' }] }),
    );
    await show(zidad, `  ${ME} `);
    const address = bech32Encode('zidad', new Uint8Array(20).fill(7));
    expect(seen).toEqual({ address, loading: false, height: undefined, coins: [{ denom: 'ukelv', amount: '3' }] });
    expect(urls).toContain(`${zidad.rest}/cosmos/bank/v1beta1/balances/${address}`);
  });

  it('a failed balance read gives the friendly error; a new refresh key reads again', async () => {
    node((url) =>
      url.endsWith('/status')
        ? ok({ result: { sync_info: { latest_block_height: '77' } } })
        : new Response('{}', { status: 500, statusText: '' }),
    );
    await show(core, ME, '0.0');
    expect(seen).toMatchObject({ loading: false, coins: [], error: '500 request failed' });
    node((url) =>
      url.endsWith('/status') ? ok({ result: { sync_info: { latest_block_height: '77' } } }) : ok({ balances: [] }),
    );
    await show(core, ME, '0.0');
    expect(urls).toEqual([]);
    await show(core, ME, '1.0');
    expect(seen).toMatchObject({ loading: false, height: 77, coins: [] });
  });

  it('a node that never answers ends in an error naming the chain after the bound', async () => {
    vi.useFakeTimers();
    try {
      vi.stubGlobal(
        'fetch',
        vi.fn(() => new Promise<Response>(() => undefined)),
      );
      await act(async () => render(<Probe chain={core} address={ME} />, host));
      await act(async () => void (await vi.advanceTimersByTimeAsync(BALANCES_ANSWER_MS - 1)));
      expect(seen).toMatchObject({ loading: true });
      await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
      expect(seen).toMatchObject({
        loading: false,
        coins: [],
        error: `MORV Core did not answer within 20 seconds — check your connection, then refresh`,
      });
    } finally {
      vi.useRealTimers();
    }
  });

  it('drops an answer for an address that has changed meanwhile', async () => {
    let release: () => void = () => undefined;
    const other = bech32Encode('morv', new Uint8Array(20).fill(9));
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string) => {
        if (url.includes(ME)) await new Promise<void>((r) => (release = r));
        return ok({ balances: [{ denom: 'umorv', amount: url.includes(ME) ? '1' : '2' }] });
      }),
    );
    await act(async () => render(<Probe chain={core} address={ME} />, host));
    await show(core, other);
    release();
    await settle();
    expect(seen.coins).toEqual([{ denom: 'umorv', amount: '2' }]);
  });
});
