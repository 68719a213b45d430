import { afterEach, describe, expect, it } from 'vitest';
import type { EthTxStatus } from '../native/types';
import { userWithdrawCall } from '../services/vaultCalls';
import { BRIDGE_POOL_EVM_ADDRESS } from '../services/vaults';
import {
  addPendingSettle,
  noteSlotTx,
  PENDING_SETTLES_KEY,
  readPendingSettles,
  removePendingSettle,
  type PendingVaultSettle,
  type SlotTx,
} from './records';
import { settleRecord, type ChainReads } from './fate';
import { claimTxId } from './claim';
import { closedText, closeText, retrySettle, sendRecorded, settleFailureText, settleRecords } from './settle';

const OWNER = '0x' + 'ab'.repeat(20);
const P = '0x' + '01'.repeat(32);
const R = '0x' + '02'.repeat(32);
const C = '0x' + '03'.repeat(32);

const record = (over: Partial<PendingVaultSettle> = {}): PendingVaultSettle => ({
  payTx: P,
  rail: 'eth-usdc',
  target: 'USDC',
  amount: '0.002',
  cosmos: '',
  owner: OWNER,
  at: 1,
  nonce: '4',
  chainId: '1',
  phase: 'sent',
  txs: [{ hash: P, kind: 'payment' }],
  ...over,
});

/** A node that knows the given transactions and has this pending nonce (and latest, mined only) for the owner. */
const reads = (known: Record<string, EthTxStatus['state']>, nonce: number, latest = nonce): ChainReads => ({
  status: async (hash: string) => ({ state: known[hash] ?? 'unknown' }),
  account: async () => ({ nonce: String(nonce), latest_nonce: String(latest) }),
});
const down: ChainReads = {
  status: async () => {
    throw new Error('eth rpc request failed: connection refused');
  },
  account: async () => ({ nonce: '5', latest_nonce: '5' }),
};

afterEach(() => {
  localStorage.removeItem(PENDING_SETTLES_KEY);
  localStorage.removeItem('wallet.pendingEthTxs');
  delete (window as any).__MORV_IPC__;
});

describe('settling a record from what the node knows of each of its transactions', () => {
  const replaced: SlotTx[] = [
    { hash: P, kind: 'payment' },
    { hash: R, kind: 'replacement' },
    { hash: C, kind: 'cancel' },
  ];
  it.each<
    [
      string,
      Partial<PendingVaultSettle>,
      Record<string, EthTxStatus['state']>,
      [pending: number, latest: number],
      Partial<PendingVaultSettle> | null,
    ]
  >([
    ['the payment mined: delivery is asked with it', {}, { [P]: 'mined' }, [5, 5], { phase: 'sent', landed: P }],
    [
      'the replacement mined: its hash is the one that landed',
      { txs: replaced },
      { [R]: 'mined' },
      [5, 5],
      { phase: 'sent', landed: R },
    ],
    [
      'the cancel mined: nothing was paid',
      { txs: replaced },
      { [C]: 'mined' },
      [5, 5],
      { phase: 'cancelled', landed: C },
    ],
    ['the payment reverted: nothing was paid', {}, { [P]: 'failed' }, [5, 5], { phase: 'failed', landed: P }],
    [
      'still in the pool: it stays sent',
      { phase: 'signing' },
      { [P]: 'pending' },
      [5, 4],
      { phase: 'sent', inPool: true },
    ],
    ['interrupted before the node took it: it never went out', { phase: 'signing' }, {}, [4, 4], null],
    [
      'another transaction used the nonce: its fate is unknown, not paid',
      { phase: 'signing' },
      {},
      [5, 5],
      { phase: 'unknown' },
    ],
    [
      'sent, then evicted with nothing mined at its nonce: not seen by the node, never given up',
      {},
      {},
      [4, 4],
      { phase: 'unseen', inPool: false },
    ],
    [
      'sent, evicted, and something else waits at its nonce unmined: still not seen, not given up',
      {},
      {},
      [5, 4],
      { phase: 'unseen' },
    ],
    [
      'sent, and its nonce spent by a mined transaction that is none of its own: dropped',
      {},
      {},
      [5, 5],
      { phase: 'dropped' },
    ],
    [
      'given up as dropped by an earlier release, its payment now mined: reopened to be delivered',
      { phase: 'dropped' },
      { [P]: 'mined' },
      [5, 5],
      { phase: 'sent', landed: P },
    ],
    [
      'given up as dropped by an earlier release while its nonce is unspent: not seen, open again',
      { phase: 'dropped' },
      {},
      [4, 4],
      { phase: 'unseen' },
    ],
  ])('%s', async (_name, over, known, [pending, latest], want) => {
    const got = await settleRecord(record(over), reads(known, pending, latest));
    if (want === null) expect(got).toBeNull();
    else expect(got).toMatchObject(want);
  });

  it.each<[string, ChainReads]>([
    ['the node cannot be asked', down],
    [
      'the node answers a state that is none of the four',
      { ...reads({}, 5), status: async () => ({ state: 'confirmed' }) as unknown as EthTxStatus },
    ],
    [
      'the node answers an account nonce that is not a number',
      { ...reads({}, 5), account: async () => ({ nonce: '0x5', latest_nonce: '5' }) },
    ],
    ['the node gives no mined nonce', { ...reads({}, 5), account: async () => ({ nonce: '5' }) }],
  ])('leaves the record as it was when %s, and says so', async (_name, odd) => {
    addPendingSettle(record({ phase: 'signing' }));
    expect(await settleRecords(odd)).toHaveLength(1);
    expect(readPendingSettles()).toEqual([record({ phase: 'signing' })]);
  });

  it('names the mined transaction that spent a dropped payment’s nonce where the wallet recorded it', async () => {
    const other = record({ payTx: R, txs: [{ hash: R, kind: 'payment' }], landed: R, at: 2 });
    addPendingSettle(record());
    addPendingSettle(other);
    expect(await settleRecords(reads({ [R]: 'mined' }, 5))).toEqual([]);
    const got = readPendingSettles().find((e) => e.payTx === P)!;
    expect(got).toMatchObject({ phase: 'dropped', spentBy: R });
    expect(closedText(got)).toBe(
      `Nonce 4 of the payment of 0.002 ETH for USDC was spent by another transaction (${R}) that is mined, and none of this payment's transactions is, so nothing left your vault. You can pay again.`,
    );
  });

  it('asks for the delivery at once when a payment given up for lost turns up mined', async () => {
    addPendingSettle(record({ phase: 'dropped' }));
    const asked: string[] = [];
    const delivered = { status: 'delivered', target_denom: 'uusdc', output_base: '', delivery_form: '' };
    expect(await settleRecords(reads({ [P]: 'mined' }, 5), async (s) => (asked.push(s.payTx), delivered))).toEqual([]);
    expect(asked).toEqual([P]);
    expect(readPendingSettles()).toEqual([]);
  });

  it.each<[string, Partial<PendingVaultSettle>]>([
    ['a nonce with a blank', { nonce: ' 7' }],
    ['a hex nonce', { nonce: '0x5' }],
    ['a nonce that is no number', { nonce: 'abc' }],
    ['an exponent nonce', { nonce: '1e2' }],
    ['an owner that is no address', { owner: 'me' }],
  ])('keeps a stored record with %s as it is, asks nothing, and says why', async (_name, over) => {
    addPendingSettle(record(over));
    const asked: string[] = [];
    const node = reads({}, 9);
    const failed = await settleRecords({ ...node, status: async (h) => (asked.push(h), node.status(h)) });
    expect(failed).toEqual([expect.stringMatching(/^the record cannot be read: its (nonce|owner) /)]);
    expect(asked).toEqual([]);
    expect(readPendingSettles()).toEqual([record(over)]);
  });
});

describe('delivery of a record', () => {
  const delivered = { status: 'delivered', target_denom: 'uusdc', output_base: '', delivery_form: '', usdc: '4' };
  it('is asked with the hash that landed, or with each payment newest first, never with a cancel', async () => {
    const txs: SlotTx[] = [
      { hash: P, kind: 'payment' },
      { hash: R, kind: 'replacement' },
      { hash: C, kind: 'cancel' },
    ];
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
    const done = await retrySettle(
      readPendingSettles()[0],
      async (s) => (asked.push(s.payTx), delivered),
      reads({ [R]: 'mined' }, 5),
    );
    expect(asked).toEqual([R]);
    expect(done.delivered).toBe(true);
    expect(readPendingSettles()).toEqual([]);
  });

  it('is not asked once the cancel landed: the record says nothing was paid', async () => {
    addPendingSettle(
      record({
        txs: [
          { hash: P, kind: 'payment' },
          { hash: C, kind: 'cancel' },
        ],
      }),
    );
    const asked: string[] = [];
    const out = await retrySettle(
      readPendingSettles()[0],
      async (s) => (asked.push(s.payTx), delivered),
      reads({ [C]: 'mined' }, 5),
    );
    expect(asked).toEqual([]);
    expect(out.text).toBe(
      'The payment of 0.002 ETH for USDC was cancelled: the cancel at nonce 4 was mined, so nothing left your vault. You can pay again.',
    );
    expect(readPendingSettles()[0].phase).toBe('cancelled');
  });
});

describe('transactions signed at a record’s nonce', () => {
  it('join the open record of that owner, chain and nonce only', () => {
    addPendingSettle(record());
    addPendingSettle(
      record({ payTx: '0xold', nonce: '2', phase: 'cancelled', txs: [{ hash: '0xold', kind: 'payment' }] }),
    );
    expect(
      noteSlotTx(OWNER.toUpperCase().replace('0X', '0x'), '1', '4', { hash: R, kind: 'replacement' })?.txs,
    ).toEqual([
      { hash: P, kind: 'payment' },
      { hash: R, kind: 'replacement' },
    ]);
    expect(noteSlotTx(OWNER, '137', '4', { hash: C, kind: 'cancel' })).toBeUndefined();
    expect(noteSlotTx(OWNER, '1', '2', { hash: C, kind: 'cancel' })).toBeUndefined();
    expect(readPendingSettles().find((e) => e.payTx === P)?.txs).toHaveLength(2);
  });
});

describe('a recorded payment through the send queue', () => {
  const req = {
    chain_id: '1',
    nonce: '4',
    max_priority_fee_per_gas: '1',
    max_fee_per_gas: '2',
    gas_limit: '21000',
    to: OWNER,
    value: '0',
    data: '0x',
  };
  /**
   * A node with a pool of one transaction per nonce above `base` (its latest
   * nonce), which it may evict; `down` makes its transaction reads fail.
   */
  const fakeNode = (owner: string, base: number, onSend: () => void = () => undefined, down = false) => {
    const pool = new Map<number, string>();
    const calls: string[] = [];
    const hashOf = (r: typeof req) => `0x${r.nonce}-${r.max_fee_per_gas}`;
    const pending = () => {
      let n = base;
      while (pool.has(n)) n += 1;
      return n;
    };
    (window as any).__MORV_IPC__ = {
      invoke: async (cmd: string, args: any) => {
        calls.push(cmd);
        if (cmd === 'eth_address') return owner;
        if (cmd === 'eth_account_info') return { nonce: String(pending()), latest_nonce: String(base) };
        if (cmd === 'eth_tx_hash') return hashOf(args.req);
        if (cmd === 'eth_tx_status') {
          if (down) throw 'eth rpc request failed: connection refused';
          return { state: [...pool.values()].includes(args.hash) ? 'pending' : 'unknown' };
        }
        if (cmd === 'eth_sign_and_send') {
          onSend();
          pool.set(Number(args.req.nonce), hashOf(args.req));
          return { hash: hashOf(args.req) };
        }
        throw new Error(`unexpected ${cmd}`);
      },
    };
    return { calls, evict: (nonce: number) => pool.delete(nonce) };
  };

  it('is stored with the nonce and hash it goes out with before it is sent', async () => {
    const me = '0x' + 'a1'.repeat(20);
    let storedAtSend: PendingVaultSettle[] = [];
    fakeNode(me, 4, () => (storedAtSend = readPendingSettles()));
    const entry = { rail: 'eth-usdc' as const, target: 'USDC', amount: '0.002', cosmos: '', owner: me, at: 1 };
    const sent = await sendRecorded(req, entry);
    expect(storedAtSend.map((e) => [e.payTx, e.nonce, e.phase])).toEqual([['0x4-2', '4', 'signing']]);
    // With what it signs, so the banner can replace it after a reload.
    expect(storedAtSend[0].txs).toEqual([
      expect.objectContaining({
        hash: '0x4-2',
        kind: 'payment',
        to: OWNER,
        value: '0',
        data: '0x',
        gasLimit: '21000',
        maxFeeWei: '2',
        maxPriorityWei: '1',
      }),
    ]);
    expect(sent).toMatchObject({ payTx: storedAtSend[0].payTx, phase: 'sent' });
    // A second payment reviewed at nonce 4 signs nothing and stores nothing; reviewed again, it holds nonce 5.
    await expect(sendRecorded(req, { ...entry, at: 2 })).rejects.toThrow(
      "This account's next nonce is 5 now, not 4 as reviewed",
    );
    expect(readPendingSettles()).toHaveLength(1);
    const next = await sendRecorded({ ...req, nonce: '5' }, { ...entry, at: 2 });
    expect(next.nonce).toBe('5');
  });

  it('keeps the nonce of a payment the node dropped while nothing is mined there: the next payment signs nothing', async () => {
    const me = '0x' + 'a3'.repeat(20);
    const node = fakeNode(me, 0);
    const entry = { rail: 'eth-usdc' as const, target: 'USDC', amount: '0.002', cosmos: '', owner: me, at: 1 };
    await sendRecorded({ ...req, nonce: '0' }, entry);
    node.evict(0);
    // Reviewed at the node's nonce again: the dropped payment may still be mined from another node's pool.
    await expect(
      sendRecorded({ ...req, nonce: '0', max_fee_per_gas: '3' }, { ...entry, amount: '0.003', at: 2 }),
    ).rejects.toThrow('A payment of 0.002 ETH recorded at nonce 0 is not settled yet, so nothing was signed');
    expect(readPendingSettles().map((e) => [e.amount, e.nonce, e.phase])).toEqual([['0.002', '0', 'unseen']]);
    expect(node.calls.filter((c) => c === 'eth_sign_and_send')).toHaveLength(1);
  });

  it('keeps the nonce of a plain send the node dropped, and says which one it is', async () => {
    const me = '0x' + 'a4'.repeat(20);
    const node = fakeNode(me, 0);
    const { ethSignAndSend } = await import('../native/commands');
    const send = { ...req, nonce: '0', to: OWNER, value: '500000000000000000' };
    const first = await ethSignAndSend(send);
    node.evict(0);
    await expect(ethSignAndSend({ ...send, value: '100000000000000000' })).rejects.toThrow(
      `The transaction this wallet sent at nonce 0 (${first.hash}, 0.5 ETH to ${OWNER}) is not seen by the node but may still be mined, so nothing was signed.`,
    );
    const tracked = () => JSON.parse(localStorage.getItem('wallet.pendingEthTxs') ?? '[]');
    expect(tracked().map((t: { nonce: string; value: string }) => [t.nonce, t.value])).toEqual([
      ['0', '500000000000000000'],
    ]);
    // Dismissed by the user, its nonce is free again.
    localStorage.removeItem('wallet.pendingEthTxs');
    expect((await ethSignAndSend({ ...send, value: '100000000000000000' })).hash).toBe('0x0-2');
  });

  it('is never signed at a nonce an open record of the same owner holds', async () => {
    const me = '0x' + 'a2'.repeat(20);
    addPendingSettle(record({ owner: me }));
    // The node still gives the record's nonce as the next one, but cannot be asked what became of the payment: it stays open.
    const { calls } = fakeNode(me, 4, undefined, true);
    const { ethSignAndSend, ethReplaceTx } = await import('../native/commands');
    await expect(ethSignAndSend(req)).rejects.toThrow(
      'A payment of 0.002 ETH recorded at nonce 4 is not settled yet, so nothing was signed',
    );
    expect(calls).not.toContain('eth_sign_and_send');
    // A fee replacement names that nonce on purpose.
    await ethReplaceTx(req);
    expect(calls).toContain('eth_sign_and_send');
  });
});

const VAULT = '0x' + 'c1'.repeat(20);
const PAY_DATA = userWithdrawCall(BRIDGE_POOL_EVM_ADDRESS, 2n * 10n ** 15n);

describe('a transaction id the user gives', () => {
  const paid: SlotTx = {
    hash: P,
    kind: 'payment',
    to: VAULT,
    value: '0',
    data: PAY_DATA,
    gasLimit: '79300',
    maxFeeWei: '20',
    maxPriorityWei: '1',
  };
  const unknownFate = (over: Partial<PendingVaultSettle> = {}) => record({ phase: 'unknown', txs: [paid], ...over });
  const ID = '0x' + '99'.repeat(32);
  const tx = (over: Partial<EthTxStatus> = {}): EthTxStatus => ({
    state: 'mined',
    from: OWNER,
    nonce: '4',
    to: VAULT,
    value: '0',
    data: PAY_DATA,
    chain_id: '1',
    ...over,
  });
  const other = '0x' + '42'.repeat(20);
  it.each<[string, EthTxStatus | Error, string | null, Partial<PendingVaultSettle>?]>([
    ['this payment, mined', tx(), null],
    ['a fee replacement of it (the same call), mined', tx({ data: PAY_DATA.toUpperCase().replace('0X', '0x') }), null],
    [
      'an older record without what it signed: the pool call with the recorded amount',
      tx({ to: '0x' + 'd1'.repeat(20) }),
      null,
      { txs: [{ hash: P, kind: 'payment' }] },
    ],
    [
      'a plain transfer at that nonce',
      tx({ to: other, value: '500000000000000000', data: '0x' }),
      `That transaction is not this payment of 0.002 ETH for USDC: it sent 0.5 ETH to ${other}.`,
    ],
    [
      'a vault send to another address',
      tx({ data: userWithdrawCall(other, 2n * 10n ** 15n) }),
      `That transaction is not this payment of 0.002 ETH for USDC: it sent 0 ETH to ${VAULT}, calling it to withdraw 0.002 ETH from that vault to ${other}.`,
    ],
    [
      'the pool call with another amount',
      tx({ data: userWithdrawCall(BRIDGE_POOL_EVM_ADDRESS, 3n * 10n ** 15n) }),
      `That transaction is not this payment of 0.002 ETH for USDC: it sent 0 ETH to ${VAULT}, calling it to withdraw 0.003 ETH from that vault to ${BRIDGE_POOL_EVM_ADDRESS.toLowerCase()}.`,
    ],
    [
      'the pool call with 1 wei more: the amount in full',
      tx({ data: userWithdrawCall(BRIDGE_POOL_EVM_ADDRESS, 2n * 10n ** 15n + 1n) }),
      `That transaction is not this payment of 0.002 ETH for USDC: it sent 0 ETH to ${VAULT}, calling it to withdraw 0.002000000000000001 ETH from that vault to ${BRIDGE_POOL_EVM_ADDRESS.toLowerCase()}.`,
    ],
    [
      'the same call with 1 wei of value: the value named',
      tx({ value: '1' }),
      `That transaction is not this payment of 0.002 ETH for USDC: it sent 0.000000000000000001 ETH to ${VAULT}, calling it to withdraw 0.002 ETH from that vault to ${BRIDGE_POOL_EVM_ADDRESS.toLowerCase()}.`,
    ],
    [
      'a record that names no nonce',
      tx(),
      'That transaction is not this payment of 0.002 ETH for USDC: it was sent at nonce 4, and the record names no nonce.',
      { nonce: undefined },
    ],
    [
      'the same call to another vault',
      tx({ to: other }),
      `That transaction is not this payment of 0.002 ETH for USDC: it sent 0 ETH to ${other}, calling it to withdraw 0.002 ETH from that vault to ${BRIDGE_POOL_EVM_ADDRESS.toLowerCase()}.`,
    ],
    [
      'the cancel of it',
      tx({ to: OWNER, data: '0x' }),
      `That transaction is not this payment of 0.002 ETH for USDC: it sent 0 ETH to ${OWNER}.`,
    ],
    [
      'another sender',
      tx({ from: other }),
      `That transaction is not this payment of 0.002 ETH for USDC: it was sent by ${other}, not by ${OWNER}.`,
    ],
    [
      'another nonce',
      tx({ nonce: '5' }),
      'That transaction is not this payment of 0.002 ETH for USDC: it was sent at nonce 5, and the payment at nonce 4.',
    ],
    [
      'another chain',
      tx({ chain_id: '137' }),
      'That transaction is not this payment of 0.002 ETH for USDC: it is on chain 137, and the payment on chain 1.',
    ],
    [
      'no chain named',
      tx({ chain_id: '' }),
      'That transaction is not this payment of 0.002 ETH for USDC: it is on chain (none named), and the payment on chain 1.',
    ],
    [
      'this payment, still waiting',
      tx({ state: 'pending' }),
      'That transaction is still waiting to be mined — try again once it is.',
    ],
    ['this payment, reverted', tx({ state: 'failed' }), 'That transaction reverted on chain, so it paid nothing.'],
    ['a transaction the node does not know', { state: 'unknown' }, 'The node does not know that transaction.'],
    [
      'the node cannot be asked',
      new Error('eth rpc request failed: timeout'),
      'The chain could not be asked about that transaction (eth rpc request failed: timeout) — try again in a moment.',
    ],
  ])('%s', async (_name, answer, refusal, over) => {
    addPendingSettle(unknownFate(over));
    const status = async () => {
      if (answer instanceof Error) throw answer;
      return answer;
    };
    const got = await claimTxId(readPendingSettles()[0], ID, { status, account: async () => ({ nonce: '5' }) });
    if (refusal === null) {
      expect(got).toMatchObject({ landed: ID, phase: 'sent' });
      expect(readPendingSettles()[0].landed).toBe(ID);
    } else {
      expect(got).toBe(refusal);
      expect(readPendingSettles()).toEqual([unknownFate(over)]);
    }
  });
});

describe('a record whose fate is unknown', () => {
  const R_TX: SlotTx = { hash: R, kind: 'replacement' };
  const unknownFate = () =>
    record({ phase: 'unknown', txs: [{ hash: P, kind: 'payment' }, R_TX, { hash: C, kind: 'cancel' }] });
  const notFound = () => Object.assign(new Error('payment not found'), { status: 404 });
  const busy = () => Object.assign(new Error('bridge busy'), { status: 502 });
  const delivered = { status: 'delivered', target_denom: 'uusdc', output_base: '', delivery_form: '', usdc: '4' };
  it.each<[string, ChainReads, (hash: string) => object, { closable?: boolean; delivered?: boolean; text: string }]>([
    [
      'neither the chain nor the service knows any of its payments: it may be closed',
      reads({}, 5),
      () => {
        throw notFound();
      },
      { closable: true, delivered: false, text: closeText(unknownFate()) },
    ],
    [
      'the service knows the replacement: delivered',
      reads({}, 5),
      (h) => {
        if (h === R) return delivered;
        throw notFound();
      },
      { delivered: true, text: 'Credited 4 USDC for 0.002 ETH.' },
    ],
    [
      'the service cannot be asked: it stays',
      reads({}, 5),
      () => {
        throw busy();
      },
      {
        delivered: false,
        text: 'The service could not confirm this payment (bridge busy); the record stays as it was.',
      },
    ],
    [
      'the chain cannot be asked: it stays, whatever the service says',
      down,
      () => {
        throw notFound();
      },
      {
        delivered: false,
        text: 'The service could not confirm this payment (payment not found); the record stays as it was.',
      },
    ],
  ])('%s', async (_name, chain, service, want) => {
    addPendingSettle(unknownFate());
    const asked: string[] = [];
    const out = await retrySettle(
      readPendingSettles()[0],
      async (s) => (asked.push(s.payTx), service(s.payTx) as never),
      chain,
    );
    expect(out).toMatchObject(want);
    expect(out.closable ?? false).toBe(want.closable ?? false);
    // Every payment at the nonce is asked for, newest first; never the cancel.
    expect(asked).toEqual(want.delivered ? [R] : [R, P]);
    expect(readPendingSettles()).toHaveLength(want.delivered ? 0 : 1);
  });

  it('says exactly what was asked before it is closed', () => {
    expect(closeText(unknownFate())).toBe(
      `None of the transactions of this payment of 0.002 ETH for USDC (payment ${P}, replacement ${R}, cancel ${C}) is mined on chain, and the service knows none of its payments. Closing the record forgets this payment: nothing shows it left your vault, and a new payment can be made. If you later find that it went out, quote its transaction id to support.`,
    );
  });
});

describe('pending settles', () => {
  const entry = (payTx: string, over: Partial<PendingVaultSettle> = {}): PendingVaultSettle => ({
    payTx,
    rail: 'eth-cosmos',
    target: 'USDC',
    amount: '0.5',
    cosmos: 'bridge1me',
    owner: '0xowner',
    at: 1,
    ...over,
  });

  it('storing the same withdrawal twice keeps one entry, moved to the end', () => {
    addPendingSettle(entry('0xa'));
    addPendingSettle(entry('0xb'));
    addPendingSettle(entry('0xa', { at: 2 }));
    expect(readPendingSettles().map((e) => [e.payTx, e.at])).toEqual([
      ['0xb', 1],
      ['0xa', 2],
    ]);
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
    expect(failed.text).toBe(
      'Still not credited (bridge unreachable). Your POL remains safe in the pool; try again later or quote this id to support: 0xa',
    );
    const done = await retrySettle(readPendingSettles()[0], async () => ({
      status: 'delivered',
      target_denom: 'ueth',
      output_base: '1234567000000000000',
      delivery_form: '',
    }));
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
