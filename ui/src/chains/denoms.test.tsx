import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cacheForTests } from '../native/cache';
import { denomInfo, denomTraceForTests, IBC_DENOM_MAP, IBC_TICKERS, OWN_DENOMS, type DenomInfo } from './denoms';
import { useDenomInfo } from './useDenomInfo';
import { CHAINS, chainById, ibcSourceChains, liveIbcRoutesFrom, mintRouteFor } from './registry';

const zidad = chainById('zidad')!;
const MORV_ON_ZIDAD = 'ibc/3BD3FD9D70AD95D4E90BCE45B3374834AEF2EEB6AEFB73B673913C19701E1025';

describe('registry', () => {
  it('lists the four own chains in order, each REST and RPC base on its own https host', () => {
    expect(CHAINS.map((c) => c.id)).toEqual(['morv', 'zidad', 'bridge-1', 'liquid-1']);
    for (const c of CHAINS) {
      expect(c.rest).toMatch(/^https:\/\/[^/]+\/(api|rest)$/);
      expect(c.rpc).toMatch(/^https:\/\/[^/]+\/rpc$/);
    }
  });

  it('answers the route lookups', () => {
    expect(mintRouteFor('morv')?.live).toBe(false);
    expect(ibcSourceChains()).toEqual(['morv', 'zidad']);
    expect(liveIbcRoutesFrom('zidad').map((r) => r.sourceChannel)).toEqual(['channel-17']);
  });

  it('keeps the IBC tables and own denominations complete', () => {
    expect(IBC_DENOM_MAP.size).toBe(35);
    expect(IBC_TICKERS[34]).toEqual({ ticker: 'MORV', denom: MORV_ON_ZIDAD });
    expect([...OWN_DENOMS].sort()).toEqual(
      ['umorv', 'ukelv', 'uvask', 'utolk', ...zidad.feeTokens.slice(1).map((f) => f.denom)].sort(),
    );
  });
});

describe('denomInfo', () => {
  it.each<[string, string, Partial<DenomInfo>]>([
    ['the chain denom', 'ukelv', { label: 'KELV', decimals: 6, name: 'Zidad' }],
    ['a mapped IBC denom', MORV_ON_ZIDAD, { label: 'MORV', decimals: 6 }],
    ['an unmapped IBC denom', 'ibc/FFFF', { label: 'IBC token', decimals: 0 }],
    ['a denom with metadata', 'uzeph', { label: 'ZEPH', decimals: 12 }],
    ['anything else', 'ufoo', { label: 'FOO', decimals: 0 }],
  ])('%s', (_name, denom, want) => {
    expect(denomInfo(zidad, denom)).toMatchObject(want);
  });
});

describe('useDenomInfo', () => {
  let host: HTMLElement;
  let seen: DenomInfo[];
  function Probe({ denom }: { denom: string }) {
    seen.push(useDenomInfo(zidad, denom));
    return null;
  }
  async function show(denom: string) {
    await act(async () => render(<Probe denom={denom} />, host));
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    return seen[seen.length - 1];
  }

  beforeEach(() => {
    host = document.createElement('div');
    seen = [];
    cacheForTests.reset();
    denomTraceForTests.reset();
  });
  afterEach(() => {
    render(null, host);
    vi.unstubAllGlobals();
  });

  function traces(base: string | null, status = 200) {
    const f = vi.fn(
      async (_url: string) =>
        new Response(
          JSON.stringify(base === null ? {} : { denom_trace: { base_denom: base, path: 'transfer/channel-1' } }),
          {
            status,
          },
        ),
    );
    vi.stubGlobal('fetch', f);
    return f;
  }

  it.each([
    ['aevmos', { label: 'EVMOS', decimals: 18 }],
    ['ux', { label: 'UX', decimals: 6 }],
    ['nfoo', { label: 'FOO', decimals: 9 }],
    ['pbar', { label: 'BAR', decimals: 12 }],
    ['uatom', { label: 'ATOM', decimals: 6 }],
  ])('resolves a trace whose base is %s', async (base, want) => {
    const f = traces(base);
    expect(await show('ibc/ABC')).toMatchObject(want);
    expect(seen.some((s) => s.label === 'resolving…')).toBe(true);
    expect(f).toHaveBeenCalledWith(`${zidad.rest}/ibc/apps/transfer/v1/denom_traces/ABC`);
  });

  it('asks for a trace hash with path characters as one encoded segment', async () => {
    const f = traces('uatom');
    await show('ibc/../../../../cosmos/bank/v1beta1/balances/morv1victim');
    expect(f).toHaveBeenCalledWith(
      `${zidad.rest}/ibc/apps/transfer/v1/denom_traces/..%2F..%2F..%2F..%2Fcosmos%2Fbank%2Fv1beta1%2Fbalances%2Fmorv1victim`,
    );
  });

  it.each(['ibc/..', 'ibc/.'])('asks nothing for the folder move %j and shows IBC token', async (denom) => {
    const f = traces('uatom');
    expect(await show(denom)).toMatchObject({ label: 'IBC token', decimals: 0 });
    expect(f).not.toHaveBeenCalled();
  });

  it('shows IBC token when the trace fails, and asks again next time', async () => {
    const f = traces(null);
    expect(await show('ibc/DEAD')).toMatchObject({ label: 'IBC token', decimals: 0 });
    render(null, host);
    traces('uosmo', 500);
    expect(await show('ibc/DEAD')).toMatchObject({ label: 'IBC token', decimals: 0 });
    expect(f).toHaveBeenCalledTimes(1);
  });

  it('knows listed denominations at once, without a request', async () => {
    const f = traces('uatom');
    expect(await show(MORV_ON_ZIDAD)).toMatchObject({ label: 'MORV', decimals: 6 });
    expect(seen[0].label).toBe('MORV');
    expect(f).not.toHaveBeenCalled();
  });
});
