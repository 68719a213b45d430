import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { reencodeAddress } from '../chains/address';
import { BOND_ASSETS } from '../services/bondAssets';
import { SELF_STAKE_INTERVAL_MS, SelfStakeWorker, selfStakeExcess, type SelfStakeDeps } from './selfStake';

const account = reencodeAddress('liquid19rl4cm2hmr8afy4kldpxz3fka4jguq0azrmqyv', 'morv');
const axl = BOND_ASSETS.find((a) => a.key === 'axl')!;
const akt = BOND_ASSETS.find((a) => a.key === 'akt')!;

/** Deps whose host balances the test sets; every signed request is kept. */
function fakeHost() {
  const held: Record<string, string> = {};
  const signed: { chain_id: string; fee_amount: string; intent: { validator: string; amount: string } }[] = [];
  let code = 0;
  const deps: SelfStakeDeps = {
    balances: vi.fn(async (rest: string) => {
      const denom = rest === axl.read.rest ? 'uaxl' : 'uakt';
      if (held[denom] === 'fail') throw new Error('502 Bad Gateway');
      return { balances: held[denom] ? [{ denom, amount: held[denom] }] : [] };
    }),
    accountInfo: vi.fn(async () => ({ chainId: 'read-from-node', accountNumber: '7', sequence: '3' })),
    signAndBroadcast: vi.fn(async (req: unknown) => {
      signed.push(req as (typeof signed)[number]);
      return { code, txhash: 'H', raw_log: '', pending: false };
    }),
  };
  return { held, signed, deps, setCode: (c: number) => (code = c) };
}

const settle = () => vi.advanceTimersByTimeAsync(0);
const tick = () => vi.advanceTimersByTimeAsync(SELF_STAKE_INTERVAL_MS);

describe('self-stake', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    localStorage.clear();
  });

  it('delegates the excess above the reserve once it reaches the threshold', () => {
    expect(selfStakeExcess(124_999n)).toBeUndefined();
    expect(selfStakeExcess(125_000n)).toBe(100_000n);
  });

  it('signs a delegation of the excess on the host chain at once and every 30 s', async () => {
    const h = fakeHost();
    h.held.uaxl = '124999';
    const w = new SelfStakeWorker(axl, account, h.deps);
    w.start();
    await settle();
    expect(h.signed).toHaveLength(0);
    h.held.uaxl = '125000';
    await tick();
    expect(h.signed).toHaveLength(1);
    expect(h.signed[0]).toMatchObject({
      prefix: 'axelar',
      chain_id: 'axelar-dojo-1',
      rpc: axl.read.rpc,
      account_number: '7',
      sequence: '3',
      fee_denom: 'uaxl',
      fee_amount: '2100',
      gas_limit: '300000',
      intent: { kind: 'delegate', validator: axl.defaultValidator, denom: 'uaxl', amount: '100000' },
    });
    expect(vi.mocked(h.deps.balances).mock.calls[1]).toEqual([axl.read.rest, reencodeAddress(account, 'axelar')]);
    w.stop();
  });

  it('never sends the same excess twice in a row, unless the last one was rejected', async () => {
    const h = fakeHost();
    h.held.uaxl = '125000';
    const w = new SelfStakeWorker(axl, account, h.deps);
    w.start();
    await settle();
    await tick(); // the same balance again (the delegation not yet visible)
    expect(h.signed).toHaveLength(1);
    h.setCode(5);
    h.held.uaxl = '130000';
    await tick();
    expect(h.signed).toHaveLength(2);
    await tick(); // rejected: the same excess goes out again
    expect(h.signed.map((s) => s.intent.amount)).toEqual(['100000', '105000', '105000']);
    w.stop();
  });

  it('a check still running refuses the next one; a stopped worker makes no request', async () => {
    const h = fakeHost();
    h.held.uaxl = '500000';
    let release!: () => void;
    vi.mocked(h.deps.accountInfo).mockImplementationOnce(
      () => new Promise((ok) => (release = () => ok({ chainId: 'x', accountNumber: '1', sequence: '1' }))),
    );
    const w = new SelfStakeWorker(axl, account, h.deps);
    w.start();
    await settle();
    await tick();
    await tick();
    expect(h.deps.balances).toHaveBeenCalledTimes(1);
    await w.check(); // re-entry refused at once
    expect(h.deps.balances).toHaveBeenCalledTimes(1);
    release();
    await settle();
    expect(h.signed).toHaveLength(1);
    w.stop();
    h.held.uaxl = '900000';
    await tick();
    await w.check();
    expect(h.deps.balances).toHaveBeenCalledTimes(1);
  });

  it('a failing host does not stop the other asset, and is tried again on the next tick', async () => {
    const h = fakeHost();
    h.held.uaxl = 'fail';
    h.held.uakt = '225000';
    const workers = [axl, akt].map((a) => new SelfStakeWorker(a, account, h.deps));
    for (const w of workers) w.start();
    await settle();
    expect(h.signed.map((s) => [s.chain_id, s.fee_amount, s.intent.amount])).toEqual([
      ['akashnet-2', '7500', '200000'],
    ]);
    h.held.uaxl = '225000';
    await tick();
    expect(h.signed.map((s) => s.chain_id)).toEqual(['akashnet-2', 'axelar-dojo-1']);
    for (const w of workers) w.stop();
  });

  it('a stored validator does not replace the configured one', async () => {
    localStorage.setItem(axl.validatorStorageKey, 'axelarvaloper1storedchoice');
    const h = fakeHost();
    h.held.uaxl = '200000';
    const w = new SelfStakeWorker(axl, account, h.deps);
    await w.check();
    expect(h.signed[0].intent.validator).toBe(axl.defaultValidator);
  });
});
