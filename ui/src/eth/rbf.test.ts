import { beforeEach, describe, expect, it } from 'vitest';
import type { PendingVaultSettle, SlotTx } from '../payments/records';
import {
  PENDING_TX_KEY,
  buildCancel,
  buildSpeedUp,
  bumpBy,
  clearsReplacementFloor,
  forgetTx,
  isOwnEntry,
  listPendingTxs,
  listTrackedTxs,
  feeCeilingWei,
  maxCostWei,
  recordSentTx,
  replacementRequest,
  replacementFees,
  stuckTxs,
  type TrackedEthTx,
} from './rbf';

const ME = '0x' + 'ab'.repeat(20);
const tracked = (over: Partial<TrackedEthTx> = {}): TrackedEthTx => ({
  hash: '0xh',
  chainId: '1',
  nonce: '7',
  to: '0x' + '11'.repeat(20),
  value: '5',
  data: '0xdead',
  gasLimit: '50000',
  maxFeeWei: '100',
  maxPriorityWei: '10',
  sentAtMs: 0,
  from: ME,
  ...over,
});
const request = (nonce: string, chain = '1') => ({
  chain_id: chain,
  nonce,
  max_priority_fee_per_gas: '1',
  max_fee_per_gas: '2',
  gas_limit: '21000',
  to: ME,
  value: '0',
  data: '0x',
});

beforeEach(() => localStorage.clear());

describe('fee bumps', () => {
  it.each([
    [100n, 25n, 125n],
    [1n, 25n, 2n],
    [3n, 10n, 4n],
    [0n, 25n, 0n],
    [-5n, 25n, 0n],
  ])('bumpBy(%s, %s) = %s', (n, pct, want) => {
    expect(bumpBy(n, pct)).toBe(want);
  });

  it.each<[string, Partial<TrackedEthTx>, object | undefined, { maxFeeWei: string; maxPriorityWei: string }]>([
    ['25 % without hints', {}, undefined, { maxFeeWei: '125', maxPriorityWei: '13' }],
    [
      'the network base fee lifts the cap',
      {},
      { baseFeeWei: '200', maxPriorityWei: '5' },
      { maxFeeWei: '413', maxPriorityWei: '13' },
    ],
    [
      'a higher network tip wins',
      {},
      { baseFeeWei: '0', maxPriorityWei: '90' },
      { maxFeeWei: '125', maxPriorityWei: '90' },
    ],
    [
      'the cap never falls below the tip',
      { maxFeeWei: '10', maxPriorityWei: '10' },
      { maxPriorityWei: '500' },
      { maxFeeWei: '500', maxPriorityWei: '500' },
    ],
    [
      'empty fees stay 0 without hints',
      { maxFeeWei: '', maxPriorityWei: '' },
      undefined,
      { maxFeeWei: '0', maxPriorityWei: '0' },
    ],
    [
      'unparsable and negative texts count as 0',
      { maxFeeWei: 'x', maxPriorityWei: '-3' },
      { baseFeeWei: '1', maxPriorityWei: '2' },
      { maxFeeWei: '4', maxPriorityWei: '2' },
    ],
  ])('%s', (_name, over, hints, want) => {
    const fees = replacementFees(tracked(over), hints as never);
    expect(fees).toEqual(want);
    expect(clearsReplacementFloor(tracked(over), fees)).toBe(true);
  });

  it('tells a raise below 10 % from one that clears it', () => {
    expect(clearsReplacementFloor(tracked(), { maxFeeWei: '110', maxPriorityWei: '11' })).toBe(true);
    expect(clearsReplacementFloor(tracked(), { maxFeeWei: '109', maxPriorityWei: '11' })).toBe(false);
    expect(clearsReplacementFloor(tracked(), { maxFeeWei: '200', maxPriorityWei: '10' })).toBe(false);
  });
});

describe('replacement requests', () => {
  it('cost at most what the node’s fee hints make of them, not what the tracked fees alone say', () => {
    // A vault call stuck at 20.1 gwei; the base fee has since risen to 100 gwei.
    const stuck = tracked({ gasLimit: '79300', maxFeeWei: '20100000000', maxPriorityWei: '100000000', value: '0' });
    const hints = { baseFeeWei: '100000000000', maxPriorityWei: '100000000' };
    const req = replacementRequest(stuck, 'speedup', ME, hints);
    expect([req.max_fee_per_gas, req.max_priority_fee_per_gas]).toEqual(['200125000000', '125000000']);
    expect(feeCeilingWei(req)).toBe('15869912500000000');
    expect(feeCeilingWei(replacementRequest(stuck, 'speedup', ME))).toBe('1992412500000000');
    expect(replacementRequest(stuck, 'cancel', ME, hints)).toMatchObject({
      to: ME,
      value: '0',
      gas_limit: '21000',
      max_fee_per_gas: '200125000000',
    });
  });

  it('re-sends the same payment at the new fees, keeping the endpoint', () => {
    expect(buildSpeedUp(tracked({ rpc: 'https://polygon.example' }))).toEqual({
      chain_id: '1',
      nonce: '7',
      max_priority_fee_per_gas: '13',
      max_fee_per_gas: '125',
      gas_limit: '50000',
      to: '0x' + '11'.repeat(20),
      value: '5',
      data: '0xdead',
      rpc: 'https://polygon.example',
    });
    expect('rpc' in buildSpeedUp(tracked())).toBe(false);
  });

  it('cancels with nothing sent to the trimmed owner', () => {
    const owner = '0x' + 'AB'.repeat(20);
    expect(buildCancel(tracked(), `  ${owner} `)).toEqual({
      chain_id: '1',
      nonce: '7',
      max_priority_fee_per_gas: '13',
      max_fee_per_gas: '125',
      gas_limit: '21000',
      to: owner,
      value: '0',
      data: '0x',
    });
  });

  it.each(['', '0x', '0x' + 'ab'.repeat(19), '0x' + 'zz'.repeat(20)])('refuses a cancel to %j', (owner) => {
    expect(() => buildCancel(tracked(), owner)).toThrow('cancel needs the owner address to send 0 wei to');
  });

  it('prices the worst case of a request', () => {
    expect(maxCostWei({ gas_limit: '21000', max_fee_per_gas: '3', value: '7' })).toBe('63007');
    expect(maxCostWei({ gas_limit: 'x', max_fee_per_gas: '3', value: '' })).toBe('0');
  });

  it.each<[string, string, string, boolean]>([
    ['the active account, in any case', ME, ME.toUpperCase().replace('0X', '0x'), true],
    ['another account', ME, '0x' + 'cd'.repeat(20), false],
    ['no recorded sender', '', ME, false],
    ['no active account (locked)', ME, '', false],
  ])('offers replacement for an entry of %s: %s', (_n, from, active, want) => {
    expect(isOwnEntry({ from }, active)).toBe(want);
  });
});

describe('the store', () => {
  it('keeps one entry per chain and nonce, newest first, with its sender', () => {
    recordSentTx(request('1'), '0xa', 10, ME);
    recordSentTx(request('1', '137'), '0xb', 20, ME);
    recordSentTx({ ...request('1'), rpc: 'https://r.example' }, '0xc', 30, '');
    const list = listTrackedTxs();
    expect(list.map((e) => [e.hash, e.chainId, e.from])).toEqual([
      ['0xc', '1', ''],
      ['0xb', '137', ME],
    ]);
    expect(list[0].rpc).toBe('https://r.example');
    expect(Object.keys(JSON.parse(localStorage.getItem(PENDING_TX_KEY)!)[1])).toEqual([
      'hash',
      'chainId',
      'nonce',
      'to',
      'value',
      'data',
      'gasLimit',
      'maxFeeWei',
      'maxPriorityWei',
      'sentAtMs',
      'from',
    ]);
  });

  it('keeps at most 20: the 21st pushes out the oldest', () => {
    for (let n = 0; n < 21; n++) recordSentTx(request(String(n)), `0x${n}`, n, ME);
    const list = listTrackedTxs();
    expect(list).toHaveLength(20);
    expect(list.map((e) => e.nonce)).not.toContain('0');
    expect(list[0].nonce).toBe('20');
  });

  it.each([
    ['not JSON', '{oops'],
    ['an object', '{"hash":"0xa","nonce":"1"}'],
  ])('reads a stored value that is %s as empty', (_n, stored) => {
    localStorage.setItem(PENDING_TX_KEY, stored);
    expect(listTrackedTxs()).toEqual([]);
  });

  it('drops entries without a hash or a nonce, keeping nonce "0"', () => {
    localStorage.setItem(
      PENDING_TX_KEY,
      JSON.stringify([
        { hash: '0xa', nonce: '' },
        { hash: '', nonce: '1' },
        'x',
        { hash: '0xb', nonce: '0', sentAtMs: 1 },
      ]),
    );
    expect(listTrackedTxs().map((e) => e.hash)).toEqual(['0xb']);
  });

  it('forgets one slot and picks the stuck ones by age', () => {
    recordSentTx(request('1'), '0xa', 1_000, ME);
    recordSentTx(request('2'), '0xb', 50_000, ME);
    recordSentTx(request('3'), '0xc', 60_000, ME);
    expect(forgetTx('1', '3').map((e) => e.hash)).toEqual(['0xb', '0xa']);
    expect(stuckTxs(listTrackedTxs(), 91_000, 90_000).map((e) => e.hash)).toEqual(['0xa']);
    expect(stuckTxs(listTrackedTxs(), 140_000, 90_000).map((e) => e.hash)).toEqual(['0xb', '0xa']);
  });
});

describe('the banner’s list, with the payment records', () => {
  const P = '0x' + '01'.repeat(32);
  const R = '0x' + '02'.repeat(32);
  const signed = (hash: string, kind: SlotTx['kind'], maxFeeWei: string, at: number): SlotTx => ({
    hash,
    kind,
    to: '0x' + 'c1'.repeat(20),
    value: '0',
    data: '0xf4c6d9e0',
    gasLimit: '79300',
    maxFeeWei,
    maxPriorityWei: '1',
    at,
  });
  const record = (over: Partial<PendingVaultSettle> = {}): PendingVaultSettle => ({
    payTx: P,
    rail: 'eth-usdc',
    target: 'USDC',
    amount: '0.002',
    cosmos: '',
    owner: ME,
    at: 5,
    nonce: '3',
    chainId: '1',
    phase: 'sent',
    txs: [signed(P, 'payment', '20', 10)],
    ...over,
  });
  const rows = (records: PendingVaultSettle[]) =>
    listPendingTxs(records).map((t) => [t.hash, t.nonce, t.maxFeeWei, t.from, t.sentAtMs]);

  // Each row's payment was also remembered as sent with its record: it is offered only through the record, while that is open.
  it.each<[string, Partial<PendingVaultSettle> | null, (string | number)[][], boolean?]>([
    ['a payment whose send never came back: its own transaction', {}, [[P, '3', '20', ME, 10]]],
    [
      'remembered by an earlier release without the mark, its record open: offered through the record',
      {},
      [[P, '3', '20', ME, 10]],
      false,
    ],
    ['remembered by an earlier release without the mark, its record dropped', { phase: 'dropped' }, [], false],
    ['remembered by an earlier release without the mark, its record mined', { landed: P }, [], false],
    ['not seen by the node: offered, so it can be cancelled', { phase: 'unseen' }, [[P, '3', '20', ME, 10]]],
    [
      'replaced: the newest transaction at its nonce, with its fees',
      { txs: [signed(P, 'payment', '20', 10), signed(R, 'replacement', '26', 40)] },
      [[R, '3', '26', ME, 40]],
    ],
    ['mined', { landed: P }, []],
    ['its fate unknown', { phase: 'unknown' }, []],
    ['still being signed', { phase: 'signing', at: Date.now() }, []],
    [
      'still being signed after ten minutes of a silent node: offered, so it can be cancelled',
      { phase: 'signing', at: Date.now() - 10 * 60_000 },
      [[P, '3', '20', ME, 10]],
    ],
    ['ended without paying', { phase: 'cancelled', landed: P }, []],
    ['dismissed from the banner', { bannerHidden: P }, []],
    ['stored by an older version, without what it signed', { txs: [{ hash: P, kind: 'payment' }] }, []],
    ['dropped by the node: re-sending it would pay with no record', { phase: 'dropped' }, []],
    ['its record gone (delivered, or closed by the user)', null, []],
  ])('%s', (_name, over, want, marked = true) => {
    recordSentTx(request('3'), P, 10, ME, marked);
    expect(rows(over === null ? [] : [record(over)])).toEqual(want);
  });

  it('stands for its nonce in place of a remembered transaction of its own, but not of a newer one of another origin', () => {
    recordSentTx(request('3'), P, 11, ME);
    recordSentTx(request('4'), '0xother', 12, ME);
    const replaced = record({ txs: [signed(P, 'payment', '20', 10), signed(R, 'replacement', '26', 40)] });
    expect(rows([replaced])).toEqual([
      [R, '3', '26', ME, 40],
      ['0xother', '4', '2', ME, 12],
    ]);
    // A plain send at that nonce after the record's last transaction (another panel, another page) is the one shown.
    recordSentTx(request('3'), '0xlater', 50, ME);
    expect(rows([replaced]).map((r) => r[0])).toEqual(['0xlater', '0xother']);
  });
});
