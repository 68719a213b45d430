import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { freezeReplacement, listTrackedTxs, PENDING_TX_KEY, type TrackedEthTx } from '../eth/rbf';
import { ethReplaceTx, ethSignAndSend } from '../native/commands';
import { setActiveSigner, type ActiveSigner } from '../native/signer';
import type { EthTxRequest } from '../native/types';
import { priceChecked, priceVaultTx, type VaultTxPlan } from './vaultTx';

const OWNER = '0x' + 'ab'.repeat(20);
const OTHER = '0x' + 'ef'.repeat(20);
let estimate: () => Promise<unknown>;
// The account the wallet holds active, as the native side sees it, and what it signed.
let wallet: { index: number; eth: string };
let signed: EthTxRequest[];
const SIGNER_CHANGED = 'the active account changed since the review — review again';

beforeEach(() => {
  (window as any).__MORV_IPC__ = {
    invoke: async (cmd: string, args: any) => {
      if (cmd === 'eth_account_info') {
        return { chain_id: args.rpc ? 137 : 1, nonce: 4, balance_wei: '10000000000000000', base_fee_wei: '10000000000', max_priority_wei: '0', code_present: false };
      }
      if (cmd === 'eth_estimate_gas') return estimate();
      if (cmd === 'eth_address') return wallet.eth;
      if (cmd === 'eth_sign_and_send') {
        // The native rule: a named index or address must be the active account's; a request naming none signs as it.
        const r = args.req as EthTxRequest;
        if (r.signer_index !== undefined && r.signer_index !== String(wallet.index)) throw SIGNER_CHANGED;
        if (r.signer_address !== undefined && r.signer_address.toLowerCase() !== wallet.eth.toLowerCase()) throw SIGNER_CHANGED;
        signed.push(r);
        return { hash: '0x' + String(signed.length).repeat(64) };
      }
      throw `Command ${cmd} not found`;
    },
  };
});
beforeEach(() => {
  wallet = { index: 0, eth: OWNER };
  signed = [];
  localStorage.removeItem(PENDING_TX_KEY);
});
afterEach(() => {
  delete (window as any).__MORV_IPC__;
  setActiveSigner(undefined);
});

const plan = (over: Partial<VaultTxPlan> = {}): VaultTxPlan => ({
  owner: OWNER,
  to: '0x' + 'cd'.repeat(20),
  data: '0xf4c6d9e0',
  symbol: 'ETH',
  refuse: (e, revert) => `${revert ? 'reverts' : 'unreachable'}: ${e}`,
  ...over,
});

describe('vault transaction gas', () => {
  it.each<[string, () => Promise<unknown>, Partial<VaultTxPlan>, string]>([
    ['an estimate', async () => '61000', { fallbackGas: 80000 }, '79300'],
    ['an unreachable node, with a fallback', async () => Promise.reject('connection refused'), { fallbackGas: 80000 }, '104000'],
    ['an estimate of 0, with a fallback', async () => '0', { fallbackGas: 120000, rpc: 'https://polygon.example' }, '156000'],
  ])('%s', async (_n, answer, over, limit) => {
    estimate = answer;
    const f = await priceVaultTx(plan(over));
    expect(f.gasLimit.toString()).toBe(limit);
  });

  it.each<[string, () => Promise<unknown>, Partial<VaultTxPlan>, string]>([
    ['a revert, even with a fallback', async () => Promise.reject('execution reverted: not owner'), { fallbackGas: 80000 }, 'reverts: execution reverted: not owner'],
    ['a revert without a fallback', async () => Promise.reject('Execution Reverted'), {}, 'reverts: Execution Reverted'],
    ['an unreachable node without a fallback', async () => Promise.reject('timeout'), {}, 'unreachable: timeout'],
  ])('refuses %s before any request is made', async (_n, answer, over, text) => {
    estimate = answer;
    await expect(priceChecked(plan(over))).rejects.toThrow(text);
  });

  it('priority and max fee follow the chain: 0.1 gwei on Ethereum, 30 gwei on Polygon', async () => {
    estimate = async () => '61000';
    const eth = await priceVaultTx(plan());
    expect([eth.priority, eth.maxFee]).toEqual([100000000n, 20100000000n]);
    const pol = await priceVaultTx(plan({ rpc: 'https://polygon.example' }));
    expect([pol.priority, pol.maxFee]).toEqual([30000000000n, 50000000000n]);
  });

  it('stops at the gas reserve, else gives the priced request', async () => {
    estimate = async () => '61000';
    // 0.01 ETH covers 79300 x 20.1 gwei; at 200 gwei it does not.
    await expect(priceChecked(plan())).resolves.toEqual({
      chain_id: '1', nonce: '4', max_priority_fee_per_gas: '100000000', max_fee_per_gas: '20100000000', gas_limit: '79300',
      to: '0x' + 'cd'.repeat(20), value: '0', data: '0xf4c6d9e0', signer_address: OWNER,
    });
    await expect(priceChecked(plan({ priority: () => 200000000000n }))).rejects.toThrow(/^The address that pays gas \(0xabab…abab\) holds 0\.010000 ETH/);
  });
});

const TRACKED: TrackedEthTx = {
  hash: '0x' + '12'.repeat(32), chainId: '137', nonce: '7', to: '0x' + 'cd'.repeat(20), value: '5', data: '0xdead', gasLimit: '50000',
  maxFeeWei: '100', maxPriorityWei: '10', rpc: 'https://polygon.example', sentAtMs: 0, from: OWNER,
};

describe('a signing request names the signer it was reviewed as', () => {
  // Each freezes a request with the session showing account 3, whose Ethereum address is OWNER.
  // Vault calls go out as new sends, replacements at exactly their nonce.
  const builders: [string, () => Promise<EthTxRequest>, (r: EthTxRequest) => Promise<unknown>][] = [
    ['a vault call', async () => priceChecked(plan()), ethSignAndSend],
    ['a re-send at a higher fee', async () => freezeReplacement(TRACKED, 'speedup', OWNER), (r) => ethReplaceTx(r)],
    ['a cancel of the slot', async () => freezeReplacement(TRACKED, 'cancel', ` ${OWNER} `), (r) => ethReplaceTx(r)],
  ];
  const reviewedAs: ActiveSigner = { index: 3, address: 'morv1three' };

  it.each(builders)('%s carries the index and address of the reviewed account', async (_n, build) => {
    estimate = async () => '61000';
    setActiveSigner(reviewedAs);
    const req = await build();
    expect([req.signer_index, req.signer_address]).toEqual(['3', OWNER]);
    // Freezing twice under one account gives the same request.
    expect(await build()).toEqual(req);
  });

  it.each(builders)('%s reviewed before an account switch is refused and not sent; back on that account it goes out', async (_n, build, send) => {
    estimate = async () => '61000';
    wallet = { index: 3, eth: OWNER };
    setActiveSigner(reviewedAs);
    const frozen = await build();
    // The user switches to account 4 (another Ethereum address) before confirming.
    wallet = { index: 4, eth: OTHER };
    setActiveSigner({ index: 4, address: 'morv1four' });
    await expect(send(frozen)).rejects.toBe(SIGNER_CHANGED);
    expect(signed).toEqual([]);
    expect(listTrackedTxs()).toEqual([]);
    // Switching back, it goes out as reviewed.
    wallet = { index: 3, eth: OWNER };
    await send(frozen);
    expect(signed).toEqual([frozen]);
  });

  it('a switch that keeps the address but not the index is refused too', async () => {
    estimate = async () => '61000';
    setActiveSigner(reviewedAs);
    const frozen = await priceChecked(plan());
    wallet = { index: 5, eth: OWNER };
    await expect(ethSignAndSend(frozen)).rejects.toBe(SIGNER_CHANGED);
    expect(signed).toEqual([]);
  });

  it('without a session the request names the owner address only', async () => {
    estimate = async () => '61000';
    const req = await priceChecked(plan());
    expect('signer_index' in req).toBe(false);
    expect(req.signer_address).toBe(OWNER);
  });
});
