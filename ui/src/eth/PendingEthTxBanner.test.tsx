import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ethSignAndSend } from '../native/commands';
import { PENDING_SETTLES_KEY, readPendingSettles, type PendingVaultSettle } from '../payments/records';
import {
  PendingEthTxBanner,
  RECORD_ENDED,
  REFRESH_EVERY_MS,
  REPLACEMENT_EXPIRED,
  REPLACEMENT_REVIEW_MS,
  STUCK_AFTER_MS,
} from './PendingEthTxBanner';
import { PENDING_TX_KEY, listTrackedTxs } from './rbf';

// Each case signs with its own account: the send queue remembers nonces for the whole page session.
let owner = 0;
let ME = '';
const POOL_ADDR = '0x' + '77'.repeat(20);
const ETH = 10n ** 18n;
const NOW = Date.parse('2026-01-01T00:00:00Z');

interface Tx {
  nonce: bigint;
  to: string;
  value: bigint;
  gas: bigint;
  maxFee: bigint;
  tip: bigint;
  hash: string;
}

/** A node that keeps one account's nonce and balance, a pool with one transaction per nonce, and mines in nonce order. */
function mockEvmNode(balance: bigint) {
  const state = {
    nonce: 0n,
    baseFee: 10n,
    hintReads: 0,
    balances: new Map<string, bigint>([[ME.toLowerCase(), balance]]),
    pool: new Map<bigint, Tx>(),
    mined: [] as Tx[],
  };
  let n = 0;
  // The same request signs to the same hash.
  const hashes = new Map<string, string>();
  const hashOf = (req: unknown) => {
    const key = JSON.stringify(req);
    if (!hashes.has(key)) hashes.set(key, `0x${(++n).toString().padStart(64, '0')}`);
    return hashes.get(key)!;
  };
  const invoke = async (cmd: string, args: any) => {
    if (cmd === 'eth_tx_hash') return hashOf(args.req);
    if (cmd === 'eth_address') return ME;
    if (cmd === 'eth_account_info') {
      state.hintReads += 1;
      let pending = state.nonce;
      while (state.pool.has(pending)) pending += 1n;
      return {
        chain_id: '1',
        nonce: pending.toString(),
        balance_wei: state.balances.get(ME.toLowerCase())!.toString(),
        base_fee_wei: state.baseFee.toString(),
        max_priority_wei: '2',
        code_present: false,
      };
    }
    if (cmd === 'eth_sign_and_send') {
      const r = args.req;
      const tx: Tx = {
        nonce: BigInt(r.nonce),
        to: r.to.toLowerCase(),
        value: BigInt(r.value),
        gas: BigInt(r.gas_limit),
        maxFee: BigInt(r.max_fee_per_gas),
        tip: BigInt(r.max_priority_fee_per_gas),
        hash: hashOf(r),
      };
      if (tx.nonce < state.nonce) throw 'nonce too low';
      const old = state.pool.get(tx.nonce);
      if (old && (tx.maxFee * 10n < old.maxFee * 11n || tx.tip * 10n < old.tip * 11n))
        throw 'replacement transaction underpriced';
      state.pool.set(tx.nonce, tx);
      return { hash: tx.hash };
    }
    throw `unexpected ${cmd}`;
  };
  const mine = () => {
    for (let tx = state.pool.get(state.nonce); tx; tx = state.pool.get(state.nonce)) {
      state.pool.delete(tx.nonce);
      const from = state.balances.get(ME.toLowerCase())!;
      const cost = tx.value + 21000n * tx.maxFee;
      if (cost > from) break;
      state.balances.set(ME.toLowerCase(), from - cost);
      state.balances.set(tx.to, (state.balances.get(tx.to) ?? 0n) + tx.value);
      state.mined.push(tx);
      state.nonce += 1n;
    }
  };
  return { state, invoke, mine };
}

let host: HTMLElement;
/** Per case: a fresh account (the send queue remembers nonces for the whole session), an empty store and the banner's element. */
function eachCase(clock: () => void) {
  beforeEach(() => {
    clock();
    ME = '0x' + (++owner).toString(16).padStart(2, '0').repeat(20);
    localStorage.removeItem(PENDING_TX_KEY);
    localStorage.removeItem(PENDING_SETTLES_KEY);
    host = document.createElement('div');
    document.body.append(host);
  });
  afterEach(() => {
    render(null, host);
    host.remove();
    vi.useRealTimers();
    delete (window as any).__MORV_IPC__;
  });
}

describe('fee replacement on a node that keeps nonces and balances', () => {
  eachCase(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
  });

  it.each<[string, string, bigint]>([
    ['re-sending at a higher fee lands the payment once', 'Re-send at a higher fee', ETH / 2n],
    ['cancelling the slot lands a self-transfer in place of the payment', 'Cancel this slot', 0n],
  ])('%s', async (_name, button, paid) => {
    const node = mockEvmNode(ETH);
    (window as any).__MORV_IPC__ = { invoke: node.invoke };
    // A vault withdrawal earlier in the same session: it went through the queue at nonce 0.
    await ethSignAndSend({
      chain_id: '1',
      nonce: '0',
      to: POOL_ADDR,
      value: (ETH / 2n).toString(),
      data: '0x',
      gas_limit: '21000',
      max_fee_per_gas: '100',
      max_priority_fee_per_gas: '10',
    });
    vi.setSystemTime(NOW + STUCK_AFTER_MS + 1);
    await act(async () => render(<PendingEthTxBanner account={ME} />, host));
    await vi.waitFor(() => expect(host.querySelectorAll('.pending-tx-actions button')).toHaveLength(3));
    const press = [...host.querySelectorAll('button')].find((b) => b.textContent === button)!;
    await act(async () => press.click());
    // Nothing is signed before the review is confirmed.
    await vi.waitFor(() => expect(host.querySelector('.pending-tx-review')).not.toBeNull());
    expect(node.state.pool.get(0n)!.maxFee).toBe(100n);
    const confirm = [...host.querySelectorAll<HTMLButtonElement>('.pending-tx-review button')].find((b) =>
      b.textContent?.startsWith('Confirm'),
    )!;
    await act(async () => confirm.click());
    await vi.waitFor(() => expect(host.querySelector('.pending-tx-note')?.textContent).toMatch(/sent at nonce 0/));

    node.mine();
    expect(node.state.mined.map((t) => t.nonce)).toEqual([0n]);
    expect(node.state.balances.get(POOL_ADDR.toLowerCase()) ?? 0n).toBe(paid);
    const fee = 21000n * node.state.mined[0].maxFee;
    expect(node.state.balances.get(ME.toLowerCase())).toBe(ETH - paid - fee);
    // The tracked entry is the replacement, in place of the payment.
    const tracked = listTrackedTxs();
    expect(tracked.map((t) => [t.nonce, t.hash])).toEqual([['0', node.state.mined[0].hash]]);
    expect(node.state.mined[0].to).toBe(paid ? POOL_ADDR.toLowerCase() : ME.toLowerCase());
  });

  it('a new send after a replacement is signed only at the next nonce, never over the replacement', async () => {
    const node = mockEvmNode(ETH);
    (window as any).__MORV_IPC__ = { invoke: node.invoke };
    const { ethReplaceTx } = await import('../native/commands');
    const body = {
      chain_id: '1',
      to: POOL_ADDR,
      value: '1',
      data: '0x',
      gas_limit: '21000',
      max_priority_fee_per_gas: '10',
    };
    await ethSignAndSend({ ...body, nonce: '0', max_fee_per_gas: '100' });
    await ethReplaceTx({ ...body, nonce: '0', max_fee_per_gas: '200', max_priority_fee_per_gas: '20' });
    // One reviewed before the replacement went out still shows nonce 0: it is refused.
    await expect(ethSignAndSend({ ...body, nonce: '0', max_fee_per_gas: '100' })).rejects.toThrow(
      "This account's next nonce is 1 now, not 0 as reviewed",
    );
    await ethSignAndSend({ ...body, nonce: '1', max_fee_per_gas: '100' });
    expect([...node.state.pool.keys()]).toEqual([0n, 1n]);
    expect(node.state.pool.get(0n)!.maxFee).toBe(200n);
  });
});

// Waits on the page's state with the real timer, so the page's clock moves only when a case moves it.
const pause = globalThis.setTimeout;
async function until(check: () => void) {
  for (let i = 0; ; i++) {
    try {
      return check();
    } catch (e) {
      if (i > 400) throw e;
      await act(() => new Promise<void>((r) => pause(r, 5)));
    }
  }
}
const buttons = (sel = 'button') => [...host.querySelectorAll<HTMLButtonElement>(sel)];
const press = (text: string | RegExp, sel?: string) =>
  act(async () =>
    buttons(sel)
      .find((b) => (typeof text === 'string' ? b.textContent === text : text.test(b.textContent ?? '')))!
      .click(),
  );

describe('a replacement review holds only as long as the fee hints it froze', () => {
  /** A payment stuck at nonce 0 and a review of its re-send, made at the time returned. */
  async function reviewed(fake: ('Date' | 'setTimeout' | 'clearTimeout')[]) {
    vi.useFakeTimers({ toFake: fake });
    vi.setSystemTime(NOW);
    const node = mockEvmNode(ETH);
    (window as any).__MORV_IPC__ = { invoke: node.invoke };
    await ethSignAndSend({
      chain_id: '1',
      nonce: '0',
      to: POOL_ADDR,
      value: '1',
      data: '0x',
      gas_limit: '21000',
      max_fee_per_gas: '100',
      max_priority_fee_per_gas: '10',
    });
    vi.setSystemTime(NOW + STUCK_AFTER_MS + 1);
    await act(async () => render(<PendingEthTxBanner account={ME} />, host));
    await until(() => expect(host.querySelectorAll('.pending-tx-actions button')).toHaveLength(3));
    await press('Re-send at a higher fee');
    await until(() => expect(host.querySelector('.pending-tx-review')).not.toBeNull());
    return { node, at: Date.now() };
  }

  eachCase(() => undefined);

  it.each<[string, number, boolean]>([
    ['confirmed just inside the minute, it signs', REPLACEMENT_REVIEW_MS - 1, true],
    ['confirmed as the minute ends, it signs nothing', REPLACEMENT_REVIEW_MS, false],
    ['confirmed long after, it signs nothing', 30 * REPLACEMENT_REVIEW_MS, false],
  ])('%s', async (_n, held, signs) => {
    const { node, at } = await reviewed(['Date']);
    vi.setSystemTime(at + held);
    await press(/^Confirm/, '.pending-tx-review button');
    if (signs) {
      await until(() =>
        expect(host.querySelector('.pending-tx-note')?.textContent).toMatch(/^Replacement sent at nonce 0/),
      );
      expect(node.state.pool.get(0n)!.maxFee).toBe(125n);
      return;
    }
    await until(() =>
      expect(host.querySelector('.pending-tx-note')?.textContent).toBe(`${REPLACEMENT_EXPIRED} Review again`),
    );
    expect(host.querySelector('.pending-tx-review')).toBeNull();
    expect(node.state.pool.get(0n)!.maxFee).toBe(100n);
    // Reviewing again reads the hints afresh: the base fee rose meanwhile, and the new caps follow it.
    node.state.baseFee = 1000n;
    const reads = node.state.hintReads;
    await press('Review again');
    await until(() => expect(host.querySelector('.pending-tx-review')).not.toBeNull());
    // The button went with the note: the focus is in the new review.
    expect(document.activeElement).toBe(host.querySelector('.pending-tx-review'));
    expect(node.state.hintReads).toBeGreaterThan(reads);
    expect(host.querySelector('.pending-tx-note')).toBeNull();
    await press(/^Confirm/, '.pending-tx-review button');
    await until(() =>
      expect(host.querySelector('.pending-tx-note')?.textContent).toMatch(/^Replacement sent at nonce 0/),
    );
    // 2 x 1000 base + the 13 tip.
    expect(node.state.pool.get(0n)!.maxFee).toBe(2013n);
  });

  it('an open review left alone is taken away when the minute is up', async () => {
    const { node } = await reviewed(['Date', 'setTimeout', 'clearTimeout']);
    await act(async () => void (await vi.advanceTimersByTimeAsync(REPLACEMENT_REVIEW_MS - 1_000)));
    expect(host.querySelector('.pending-tx-review')).not.toBeNull();
    await act(async () => void (await vi.advanceTimersByTimeAsync(1_000)));
    expect(host.querySelector('.pending-tx-review')).toBeNull();
    expect(host.querySelector('.pending-tx-note')?.textContent).toBe(`${REPLACEMENT_EXPIRED} Review again`);
    expect(node.state.pool.get(0n)!.maxFee).toBe(100n);
  });
});

describe('the banner reads the payment records, and prices a row from fresh fee hints', () => {
  const GWEI = 10n ** 9n;
  const PAID = '0x' + 'aa'.repeat(32);
  const rowText = () => host.querySelector('[data-slot="1:0"]')?.textContent ?? '';

  /** A pool payment a closed page left: its record names what it signed; its send never came back, so nothing remembered it. */
  function leftByAClosedPage(node: ReturnType<typeof mockEvmNode>) {
    node.state.baseFee = 10n * GWEI;
    node.state.pool.set(0n, {
      nonce: 0n,
      to: POOL_ADDR,
      value: 0n,
      gas: 79300n,
      maxFee: 20n * GWEI,
      tip: GWEI,
      hash: PAID,
    });
    const record: PendingVaultSettle = {
      payTx: PAID,
      rail: 'eth-usdc',
      target: 'USDC',
      amount: '0.002',
      cosmos: '',
      owner: ME,
      at: NOW,
      nonce: '0',
      chainId: '1',
      phase: 'sent',
      inPool: true,
      txs: [
        {
          hash: PAID,
          kind: 'payment',
          to: POOL_ADDR,
          value: '0',
          data: '0xf4c6d9e0',
          gasLimit: '79300',
          maxFeeWei: (20n * GWEI).toString(),
          maxPriorityWei: GWEI.toString(),
          at: NOW,
        },
      ],
    };
    localStorage.setItem(PENDING_SETTLES_KEY, JSON.stringify([record]));
  }

  eachCase(() => {
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
    vi.setSystemTime(NOW + STUCK_AFTER_MS + 1);
  });

  it('offers a reviewed re-send of a payment known only from its record, and after a reload offers the replacement', async () => {
    const node = mockEvmNode(ETH);
    (window as any).__MORV_IPC__ = { invoke: node.invoke };
    leftByAClosedPage(node);
    expect(listTrackedTxs()).toEqual([]);
    await act(async () => render(<PendingEthTxBanner account={ME} />, host));
    // 79,300 gas at the higher of 25 % more (25 gwei) and twice the 10 gwei base fee with the tip.
    await until(() => expect(rowText()).toContain('Re-sending costs up to 0.001982 ETH in fees'));
    await press('Re-send at a higher fee');
    await until(() =>
      expect(host.querySelector('.pending-tx-review')?.textContent).toContain('Costs at most0.001982 ETH in fees'),
    );
    await press(/^Confirm re-send/);
    await until(() =>
      expect(host.querySelector('.pending-tx-note')?.textContent).toMatch(/^Replacement sent at nonce 0/),
    );
    const replacement = node.state.pool.get(0n)!;
    expect([replacement.to, replacement.gas, replacement.maxFee]).toEqual([
      POOL_ADDR.toLowerCase(),
      79300n,
      25n * GWEI,
    ]);
    // The record holds the replacement with what it signs.
    expect(readPendingSettles()[0].txs?.map((t) => [t.hash, t.kind, t.maxFeeWei])).toEqual([
      [PAID, 'payment', (20n * GWEI).toString()],
      [replacement.hash, 'replacement', (25n * GWEI).toString()],
    ]);

    // A reload that also lost the remembered list: the record alone brings the replacement back once it is stuck.
    render(null, host);
    localStorage.removeItem(PENDING_TX_KEY);
    vi.setSystemTime(Date.now() + STUCK_AFTER_MS + 1);
    await act(async () => render(<PendingEthTxBanner account={ME} />, host));
    await until(() =>
      expect(host.querySelector('.pending-tx-hash .mono')?.getAttribute('title')).toBe(replacement.hash),
    );
  });

  it('prices the row again while it stays shown, with the figure the review signs', async () => {
    const node = mockEvmNode(ETH);
    (window as any).__MORV_IPC__ = { invoke: node.invoke };
    leftByAClosedPage(node);
    await act(async () => render(<PendingEthTxBanner account={ME} />, host));
    await until(() => expect(rowText()).toContain('Re-sending costs up to 0.001982 ETH in fees'));
    node.state.baseFee = 100n * GWEI;
    await act(async () => void (await vi.advanceTimersByTimeAsync(REFRESH_EVERY_MS)));
    // 2 × 100 gwei + 1.25 gwei.
    await until(() => expect(rowText()).toContain('Re-sending costs up to 0.015959 ETH in fees'));
    await press('Re-send at a higher fee');
    await until(() =>
      expect(host.querySelector('.pending-tx-review')?.textContent).toContain('Costs at most0.015959 ETH in fees'),
    );
  });

  it('signs no re-send of a payment whose record ended while the replacement waited for its turn', async () => {
    const node = mockEvmNode(ETH);
    // The record is settled as dropped (another panel asked the chain) just before the replacement is signed.
    (window as any).__MORV_IPC__ = {
      invoke: (cmd: string, args: unknown) => {
        if (cmd === 'eth_tx_hash')
          localStorage.setItem(
            PENDING_SETTLES_KEY,
            JSON.stringify(readPendingSettles().map((e) => ({ ...e, phase: 'dropped', inPool: false }))),
          );
        return node.invoke(cmd, args);
      },
    };
    leftByAClosedPage(node);
    await act(async () => render(<PendingEthTxBanner account={ME} />, host));
    await until(() => expect(rowText()).toContain('Re-sending costs up to'));
    await press('Re-send at a higher fee');
    await until(() => expect(host.querySelector('.pending-tx-review')).not.toBeNull());
    await press(/^Confirm re-send/);
    await until(() =>
      expect(host.querySelector('.pending-tx-note')?.textContent).toBe(`Could not replace it: ${RECORD_ENDED}`),
    );
    expect(node.state.pool.get(0n)?.hash).toBe(PAID);
  });

  it('says so instead of a figure when the fee hints cannot be read', async () => {
    const node = mockEvmNode(ETH);
    (window as any).__MORV_IPC__ = {
      invoke: (cmd: string, args: unknown) =>
        cmd === 'eth_account_info'
          ? Promise.reject('eth rpc returned 503 Service Unavailable')
          : node.invoke(cmd, args),
    };
    leftByAClosedPage(node);
    await act(async () => render(<PendingEthTxBanner account={ME} />, host));
    await until(() =>
      expect(rowText()).toContain(
        'The node’s current fees could not be read, so what re-sending costs is not known; the review reads them again.',
      ),
    );
    expect(rowText()).not.toContain('Re-sending costs up to');
  });
});
