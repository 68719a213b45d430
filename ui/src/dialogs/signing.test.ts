import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { chainById } from '../chains/registry';
import { useServices, type MockReply } from '../../tests/unit/services';
import { abciReply, ld, vint } from '../../tests/unit/protobuf';
import { bech32Encode } from '../native/encoding';
import { setActiveSigner } from '../native/signer';
import {
  broadcastRequest,
  confirmReview,
  inputsKey,
  pollInclusion,
  pollLine,
  prepareReview,
  REVIEW_EXPIRED,
  reviewGas,
  TIMEOUT_MARGIN_MS,
  type ReviewPlan,
  type ReviewContext,
} from './signing';

const services = useServices();
const core = chainById('morv')!;
const ME = bech32Encode('morv', new Uint8Array(20).fill(7));
const HASH = 'AB'.repeat(32);
const TX_URL = `${core.rest}/cosmos/tx/v1beta1/txs/${HASH}`;

type Call = [string, any];
let calls: Call[];
let answers: Record<string, (args: any) => unknown>;
beforeEach(() => {
  calls = [];
  answers = {};
  (window as any).__MORV_IPC__ = {
    invoke: async (cmd: string, args: object) => {
      calls.push([cmd, args]);
      const a = answers[cmd];
      if (!a) throw new Error(`unanswered ${cmd}`);
      return a(args);
    },
  };
});
afterEach(() => {
  delete (window as any).__MORV_IPC__;
});

describe('review invalidation', () => {
  const reviewed = inputsKey(['morv', 'to', '1.5']);
  it.each<[string, unknown[], boolean]>([
    ['the same inputs', ['morv', 'to', '1.5'], true],
    ['an edited amount', ['morv', 'to', '1.50'], false],
    ['another chain', ['zidad', 'to', '1.5'], false],
    ['a field emptied', ['morv', '', '1.5'], false],
    ['values that only join to the same text', ['morv', 'to1', '.5'], false],
    ['one input more', ['morv', 'to', '1.5', ''], false],
  ])('%s', (_name, inputs, kept) => {
    expect(inputsKey(inputs) === reviewed).toBe(kept);
  });
});

describe('gas of a review', () => {
  it.each<[string, () => Promise<{ gas_used: string | number }>, boolean, number | string]>([
    ['simulated 100000 gives 250000', async () => ({ gas_used: '100000' }), false, 250000],
    ['a small simulation is floored', async () => ({ gas_used: 10 }), false, 200000],
    [
      'a failed simulation keeps the fallback',
      async () => Promise.reject(new Error('account not found')),
      false,
      360000,
    ],
    ['a strict review shows the failure', async () => Promise.reject(new Error('no pool')), true, 'no pool'],
  ])('%s', async (_name, simulate, strict, want) => {
    const got = reviewGas(simulate, 360000, strict);
    if (typeof want === 'string') await expect(got).rejects.toThrow(want);
    else await expect(got).resolves.toBe(want);
  });
});

describe('the review step', () => {
  const plan = (over: Partial<ReviewPlan> = {}): ReviewPlan => ({
    inputs: ['x'],
    chain: core,
    token: core.feeTokens[0],
    address: ME,
    intent: { kind: 'send', to: ME, denom: 'umorv', amount: '1000000' },
    memo: 'tag',
    defaultGas: 200000,
    feeParams: true,
    noRestText: 'this chain has no REST endpoint',
    ...over,
  });
  const feeUrl = `${core.rpc}/abci_query?path=%22/morv.fee.v1.Query/Params%22&data=%22%22`;

  it('reads the account and fee parameters, simulates with the account fields and keeps the burn share', async () => {
    services.answer({
      [`${core.rest}/cosmos/auth/v1beta1/accounts/${ME}`]: {
        body: { account: { account_number: '42', sequence: '7' } },
      },
      [feeUrl]: { body: abciReply(ld(1, [...vint(1, 1), ...ld(2, 'umorv'), ...ld(3, '0.5')])) },
    });
    answers.simulate = () => ({ gas_used: '120000' });
    setActiveSigner({ index: 3, address: ME });
    const r = await prepareReview(plan());
    // The signer is frozen with the review: a later switch does not change what confirm names.
    setActiveSigner({ index: 4, address: ME });
    expect(calls).toEqual([
      [
        'simulate',
        {
          req: {
            prefix: 'morv',
            rest: core.rest,
            chain_id: 'morv-1',
            account_number: '42',
            sequence: '7',
            fee_denom: 'umorv',
            intent: { kind: 'send', to: ME, denom: 'umorv', amount: '1000000' },
          },
        },
      ],
    ]);
    expect([r.gas, r.feeAmount, r.burnShare, r.manual]).toEqual([300000, '2000', 0.5, false]);
    expect(broadcastRequest(r)).toEqual({
      prefix: 'morv',
      rest: core.rest,
      chain_id: 'morv-1',
      account_number: '42',
      sequence: '7',
      fee_denom: 'umorv',
      fee_amount: '2000',
      gas_limit: '300000',
      memo: 'tag',
      intent: { kind: 'send', to: ME, denom: 'umorv', amount: '1000000' },
      signer_index: '3',
      signer_address: ME,
    });
    setActiveSigner(undefined);
  });

  it('a transfer review expires a margin before its timeout, and confirm then signs nothing', async () => {
    vi.useFakeTimers({ now: 1_000_000, toFake: ['Date'] });
    try {
      answers.simulate = () => ({ gas_used: '100000' });
      const timeout = String((1_000_000n + 600_000n) * 1_000_000n);
      const r = await prepareReview(
        plan({
          intent: {
            kind: 'ibctransfer',
            source_channel: 'channel-0',
            receiver: ME,
            denom: 'umorv',
            amount: '1',
            timeout_timestamp: timeout,
          },
        }),
      );
      expect(r.expiresAt).toBe(1_000_000 + 600_000 - TIMEOUT_MARGIN_MS);
      answers.sign_and_broadcast = () => ({ txhash: HASH, code: 0, raw_log: '', pending: false });
      vi.setSystemTime(r.expiresAt! - 1);
      expect((await confirmReview(r)).ok).toBe(true);
      vi.setSystemTime(r.expiresAt!);
      calls = [];
      expect(await confirmReview(r)).toEqual({ ok: false, text: REVIEW_EXPIRED });
      expect(calls).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each<[string, Partial<ReviewPlan>, boolean, [number, string, boolean]]>([
    ['a rejected simulation falls back to the default gas', {}, false, [200000, '2000', false]],
    ['the mint fallback gas', { fallbackGas: 210000 }, false, [210000, '2000', false]],
    [
      'manual fee with a leading zero kept, manual gas of zero ignored',
      { manualGas: '0', manualFee: '0500' },
      true,
      [250000, '0500', true],
    ],
    ['manual gas replaces the simulated figure', { manualGas: ' 90000 ' }, true, [90000, '2000', true]],
    ['no simulation at all', { simulate: false, defaultGas: 200000 }, true, [200000, '2000', false]],
  ])('%s', async (_name, over, simulates, [gas, fee, manual]) => {
    answers.simulate = () => (simulates ? { gas_used: '100000' } : Promise.reject('account not found'));
    const r = await prepareReview(plan(over));
    expect([r.gas, r.feeAmount, r.manual]).toEqual([gas, fee, manual]);
    expect(calls.length).toBe(over.simulate === false ? 0 : 1);
  });

  it('signs a manual gas above 2^53 exactly as typed', async () => {
    answers.simulate = () => ({ gas_used: '100000' });
    const r = await prepareReview(plan({ manualGas: '09007199254740993' }));
    expect(broadcastRequest(r).gas_limit).toBe('9007199254740993');
    expect(r.feeAmount).toMatch(/^\d+$/);
  });

  it('fails without a REST endpoint before any read', async () => {
    await expect(
      prepareReview(plan({ chain: { ...core, rest: '' }, noRestText: 'source chain has no REST endpoint' })),
    ).rejects.toThrow('source chain has no REST endpoint');
    expect(services.seen()).toEqual([]);
  });
});

describe('the confirm step', () => {
  const review: ReviewContext = {
    inputs: '[]',
    prefix: 'morv',
    rest: core.rest,
    account: { chainId: 'morv-1', accountNumber: '1', sequence: '2' },
    feeDenom: 'umorv',
    feeAmount: '2000',
    gas: 200000,
    memo: '',
    intent: { kind: 'send', to: 'morv1to', denom: 'umorv', amount: '1' },
    manual: false,
    signer: { signer_index: '0', signer_address: 'morv1own' },
  };
  it.each<[string, (args: any) => unknown, unknown]>([
    [
      'code 0',
      () => ({ txhash: HASH, code: 0, raw_log: '', pending: true }),
      { ok: true, result: { txhash: HASH, code: 0, raw_log: '', pending: true } },
    ],
    [
      'a node code',
      () => ({
        txhash: HASH,
        code: 5,
        raw_log: 'spendable balance 0umorv is smaller: insufficient funds',
        pending: false,
      }),
      { ok: false, text: 'Not enough balance to cover that amount.' },
    ],
    [
      'a thrown native error',
      () => Promise.reject('timeout timestamp is in the past'),
      { ok: false, text: expect.stringMatching(/timeout timestamp is in the past/) },
    ],
  ])('%s', async (_name, answer, want) => {
    answers.sign_and_broadcast = answer;
    expect(await confirmReview(review)).toEqual(want);
  });
  it('without a review sends nothing', async () => {
    expect(await confirmReview(undefined)).toEqual({ ok: false, text: 'missing chain context — review again' });
    expect(calls).toEqual([]);
  });
});

describe('the inclusion poll', () => {
  const included = (code: number | null): MockReply => ({ body: { tx_response: { code, height: '4242' } } });
  it.each<[string, MockReply[], string]>([
    [
      'included on the third read',
      [{ status: 404, body: {} }, { body: 'not json' }, included(0)],
      'Confirmed on-chain ✓ — block 4242|ok',
    ],
    ['failed on-chain', [included(11)], 'Executed but failed on-chain (code 11)|err'],
    ['a null code is a miss', [included(null), included(0)], 'Confirmed on-chain ✓ — block 4242|ok'],
    ['twelve misses', [], 'Submitted — still confirming (check the explorer)|pending'],
  ])('%s', async (_name, replies, want) => {
    let n = 0;
    services.answer({ [TX_URL]: () => replies[n++] ?? { status: 404, body: {} } });
    const waits: number[] = [];
    const outcome = await pollInclusion(`${core.rest}/`, HASH, { wait: async (ms) => void waits.push(ms) });
    const line = pollLine(outcome, HASH)!;
    expect(`${line.text}|${line.pending ? 'pending' : line.ok ? 'ok' : 'err'}`).toBe(want);
    expect(line.txHash).toBe(HASH);
    expect(waits.every((w) => w === 3000)).toBe(true);
    expect(waits.length).toBe(replies.length ? replies.length : 12);
  });

  it('stops at the next wait once closed and reports nothing', async () => {
    let alive = true;
    const outcome = await pollInclusion(core.rest, HASH, {
      alive: () => alive,
      wait: async () => {
        alive = false;
      },
    });
    expect(pollLine(outcome, HASH)).toBeUndefined();
    expect(services.seen()).toEqual([]);
  });
});
