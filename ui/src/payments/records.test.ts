import { afterEach, describe, expect, it } from 'vitest';
import type { EthTxStatus } from '../native/types';
import { addPendingSettle, noteSlotTx, PENDING_SETTLES_KEY, readPendingSettles, removePendingSettle, type PendingVaultSettle, type SlotTx } from './records';
import { retrySettle, sendRecorded, settleFailureText, settleRecord, type ChainReads } from './settle';

const OWNER = '0x' + 'ab'.repeat(20);
const P = '0x' + '01'.repeat(32);
const R = '0x' + '02'.repeat(32);
const C = '0x' + '03'.repeat(32);

const record = (over: Partial<PendingVaultSettle> = {}): PendingVaultSettle => ({
  payTx: P, rail: 'eth-usdc', target: 'USDC', amount: '0.002', cosmos: '', owner: OWNER, at: 1, nonce: '4', chainId: '1', phase: 'sent',
  txs: [{ hash: P, kind: 'payment' }], ...over,
});

/** A node that knows the given transactions and has this pending nonce for the owner. */
const reads = (known: Record<string, EthTxStatus['state']>, nonce: number): ChainReads => ({
  status: async (hash) => ({ state: known[hash] ?? 'unknown' }),
  account: async () => ({ nonce: String(nonce) }),
});

afterEach(() => {
  localStorage.removeItem(PENDING_SETTLES_KEY);
  delete (window as any).__MORV_IPC__;
});

describe('settling a record from what the node knows of each of its transactions', () => {
  const replaced: SlotTx[] = [{ hash: P, kind: 'payment' }, { hash: R, kind: 'replacement' }, { hash: C, kind: 'cancel' }];
  it.each<[string, Partial<PendingVaultSettle>, Record<string, EthTxStatus['state']>, number, Partial<PendingVaultSettle> | null]>([
    ['the payment mined: delivery is asked with it', {}, { [P]: 'mined' }, 5, { phase: 'sent', landed: P }],
    ['the replacement mined: its hash is the one that landed', { txs: replaced }, { [R]: 'mined' }, 5, { phase: 'sent', landed: R }],
    ['the cancel mined: nothing was paid', { txs: replaced }, { [C]: 'mined' }, 5, { phase: 'cancelled', landed: C }],
    ['the payment reverted: nothing was paid', {}, { [P]: 'failed' }, 5, { phase: 'failed', landed: P }],
    ['still in the pool: it stays sent', { phase: 'signing' }, { [P]: 'pending' }, 5, { phase: 'sent', inPool: true }],
    ['interrupted before the node took it: it never went out', { phase: 'signing' }, {}, 4, null],
    ['another transaction used the nonce: its fate is unknown, not paid', { phase: 'signing' }, {}, 5, { phase: 'unknown' }],
    ['sent, then lost by the node with nothing at its nonce: dropped', {}, {}, 4, { phase: 'dropped' }],
  ])('%s', async (_name, over, known, nonce, want) => {
    const got = await settleRecord(record(over), reads(known, nonce));
    if (want === null) expect(got).toBeNull();
    else expect(got).toMatchObject(want);
  });
});

describe('delivery of a record', () => {
  const delivered = { status: 'delivered', target_denom: 'uusdc', output_base: '', delivery_form: '', usdc: '4' };
  it('is asked with the hash that landed, or with each payment newest first, never with a cancel', async () => {
    const txs: SlotTx[] = [{ hash: P, kind: 'payment' }, { hash: R, kind: 'replacement' }, { hash: C, kind: 'cancel' }];
    addPendingSettle(record({ txs }));
    const asked: string[] = [];
    const refuse = async (s: Pick<PendingVaultSettle, 'payTx'>) => {
      asked.push(s.payTx);
      throw new Error('payment not found');
    };
    const out = await retrySettle(readPendingSettles()[0], refuse, reads({ [R]: 'pending', [P]: 'unknown' }, 5));
    expect(asked).toEqual([R, P]);
    expect(out.text).toContain(`quote this id to support: ${P}`);
    expect(readPendingSettles()).toHaveLength(1);

    asked.length = 0;
    const done = await retrySettle(readPendingSettles()[0], async (s) => (asked.push(s.payTx), delivered), reads({ [R]: 'mined' }, 5));
    expect(asked).toEqual([R]);
    expect(done.delivered).toBe(true);
    expect(readPendingSettles()).toEqual([]);
  });

  it('is not asked once the cancel landed: the record says nothing was paid', async () => {
    addPendingSettle(record({ txs: [{ hash: P, kind: 'payment' }, { hash: C, kind: 'cancel' }] }));
    const asked: string[] = [];
    const out = await retrySettle(readPendingSettles()[0], async (s) => (asked.push(s.payTx), delivered), reads({ [C]: 'mined' }, 5));
    expect(asked).toEqual([]);
    expect(out.text).toBe('The payment of 0.002 ETH for USDC was cancelled: the cancel at nonce 4 was mined, so nothing left your vault. You can pay again.');
    expect(readPendingSettles()[0].phase).toBe('cancelled');
  });
});

describe('transactions signed at a record’s nonce', () => {
  it('join the open record of that owner, chain and nonce only', () => {
    addPendingSettle(record());
    addPendingSettle(record({ payTx: '0xold', nonce: '2', phase: 'cancelled', txs: [{ hash: '0xold', kind: 'payment' }] }));
    expect(noteSlotTx(OWNER.toUpperCase().replace('0X', '0x'), '1', '4', { hash: R, kind: 'replacement' })?.txs).toEqual([
      { hash: P, kind: 'payment' },
      { hash: R, kind: 'replacement' },
    ]);
    expect(noteSlotTx(OWNER, '137', '4', { hash: C, kind: 'cancel' })).toBeUndefined();
    expect(noteSlotTx(OWNER, '1', '2', { hash: C, kind: 'cancel' })).toBeUndefined();
    expect(readPendingSettles().find((e) => e.payTx === P)?.txs).toHaveLength(2);
  });
});

describe('a recorded payment through the send queue', () => {
  const req = { chain_id: '1', nonce: '4', max_priority_fee_per_gas: '1', max_fee_per_gas: '2', gas_limit: '21000', to: OWNER, value: '0', data: '0x' };
  const fakeNative = (owner: string, onSend: () => void = () => undefined) => {
    const calls: string[] = [];
    (window as any).__MORV_IPC__ = {
      invoke: async (cmd: string, args: any) => {
        calls.push(cmd);
        if (cmd === 'eth_address') return owner;
        if (cmd === 'eth_tx_hash') return `0x${args.req.nonce.padStart(64, '0')}`;
        if (cmd === 'eth_sign_and_send') {
          onSend();
          return { hash: `0x${args.req.nonce.padStart(64, '0')}` };
        }
        throw new Error(`unexpected ${cmd}`);
      },
    };
    return calls;
  };

  it('is stored with the nonce and hash it goes out with before it is sent', async () => {
    const me = '0x' + 'a1'.repeat(20);
    let storedAtSend: PendingVaultSettle[] = [];
    fakeNative(me, () => (storedAtSend = readPendingSettles()));
    const entry = { rail: 'eth-usdc' as const, target: 'USDC', amount: '0.002', cosmos: '', owner: me, at: 1 };
    const sent = await sendRecorded(req, entry);
    expect(storedAtSend.map((e) => [e.payTx, e.nonce, e.phase])).toEqual([[`0x${'4'.padStart(64, '0')}`, '4', 'signing']]);
    expect(sent).toMatchObject({ payTx: storedAtSend[0].payTx, phase: 'sent' });
    // The queue raises the next payment past nonce 4; its record holds the nonce it went out at.
    const next = await sendRecorded(req, { ...entry, at: 2 });
    expect(next.nonce).toBe('5');
  });

  it('is never signed at a nonce an open record of the same owner holds', async () => {
    const me = '0x' + 'a2'.repeat(20);
    addPendingSettle(record({ owner: me, phase: 'unknown' }));
    const calls = fakeNative(me);
    const { ethSignAndSend, ethReplaceTx } = await import('../native/commands');
    await expect(ethSignAndSend(req)).rejects.toThrow('A payment of 0.002 ETH recorded at nonce 4 is not settled yet, so nothing was signed');
    expect(calls).not.toContain('eth_sign_and_send');
    // A fee replacement names that nonce on purpose.
    await ethReplaceTx(req);
    expect(calls).toContain('eth_sign_and_send');
  });
});

describe('pending settles', () => {
  const entry = (payTx: string, over: Partial<PendingVaultSettle> = {}): PendingVaultSettle => ({
    payTx, rail: 'eth-cosmos', target: 'USDC', amount: '0.5', cosmos: 'bridge1me', owner: '0xowner', at: 1, ...over,
  });

  it('storing the same withdrawal twice keeps one entry, moved to the end', () => {
    addPendingSettle(entry('0xa'));
    addPendingSettle(entry('0xb'));
    addPendingSettle(entry('0xa', { at: 2 }));
    expect(readPendingSettles().map((e) => [e.payTx, e.at])).toEqual([['0xb', 1], ['0xa', 2]]);
    expect(removePendingSettle('0xa').map((e) => e.payTx)).toEqual(['0xb']);
  });

  it('a stored value that is not a list reads as none', () => {
    localStorage.setItem(PENDING_SETTLES_KEY, '{"payTx":"0x1"}');
    expect(readPendingSettles()).toEqual([]);
    localStorage.setItem(PENDING_SETTLES_KEY, 'not json');
    expect(readPendingSettles()).toEqual([]);
  });

  it('a retry asks only for delivery, and keeps the entry until it is delivered', async () => {
    addPendingSettle(entry('0xa', { rail: 'pol-eth', target: 'ETH' }));
    const asked: string[] = [];
    const deferred = await retrySettle(readPendingSettles()[0], async (s) => {
      asked.push(s.payTx);
      return { status: 'deferred_below_min_output', target_denom: '', output_base: '', delivery_form: '' };
    });
    expect(deferred.delivered).toBe(false);
    expect(deferred.text).toContain('the amount was below the minimum for this route');
    expect(readPendingSettles()).toHaveLength(1);
    const failed = await retrySettle(readPendingSettles()[0], async () => {
      throw new Error('bridge unreachable');
    });
    expect(failed.text).toBe('Still not credited (bridge unreachable). Your POL remains safe in the pool; try again later or quote this id to support: 0xa');
    const done = await retrySettle(readPendingSettles()[0], async () => ({ status: 'delivered', target_denom: 'ueth', output_base: '1234567000000000000', delivery_form: '' }));
    expect(done.text).toBe('Credited 1.234567 ETH for 0.5 POL.');
    expect(readPendingSettles()).toEqual([]);
    expect(asked).toEqual(['0xa']);
  });

  it('a failed delivery says where the money is and how to go on', () => {
    expect(settleFailureText('ETH', '0.5', 'USDC', 'refused_zero_output', '0xh')).toBe(
      'Your 0.5 ETH left the vault and is held in the Bridge pool — it is NOT lost — but the USDC credit did not go through: the amount was too small to deliver once the route fee was taken. Use "Retry delivery" at the top of this window; it is safe to press more than once. Keep this id: 0xh',
    );
  });
});
