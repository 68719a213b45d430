// Signing requests of vault calls and fee replacements, against a stand-in
// for the native side that applies its signer rule: a named index or address
// must be the active account's, a request naming none signs as it.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { ethReplaceTx, ethSignAndSend } from '../native/commands';
import { setActiveSigner, type ActiveSigner } from '../native/signer';
import type { EthTxRequest } from '../native/types';
import { priceChecked, type VaultTxPlan } from '../services/vaultTx';
import { freezeReplacement, listTrackedTxs, PENDING_TX_KEY, type TrackedEthTx } from './rbf';

const OWNER = '0x' + 'ab'.repeat(20);
const OTHER = '0x' + 'ef'.repeat(20);
const SIGNER_CHANGED = 'the active account changed since the review — review again';
// The account the wallet holds active, as the native side sees it, and what it signed.
let wallet: { index: number; eth: string };
let signed: EthTxRequest[];

beforeEach(() => {
  wallet = { index: 0, eth: OWNER };
  signed = [];
  localStorage.removeItem(PENDING_TX_KEY);
  (window as any).__MORV_IPC__ = {
    invoke: async (cmd: string, args: any) => {
      // The node of this case: its pending nonce counts what it took; what earlier cases sent it never saw.
      if (cmd === 'eth_account_info') {
        return {
          chain_id: args.rpc ? 137 : 1,
          nonce: 4 + signed.length,
          balance_wei: '10000000000000000',
          base_fee_wei: '10000000000',
          max_priority_wei: '0',
          code_present: false,
        };
      }
      if (cmd === 'eth_tx_status') return { state: 'unknown' };
      if (cmd === 'eth_estimate_gas') return '61000';
      if (cmd === 'eth_address') return wallet.eth;
      if (cmd === 'eth_sign_and_send') {
        const r = args.req as EthTxRequest;
        if (r.signer_index !== undefined && r.signer_index !== String(wallet.index)) throw SIGNER_CHANGED;
        if (r.signer_address !== undefined && r.signer_address.toLowerCase() !== wallet.eth.toLowerCase())
          throw SIGNER_CHANGED;
        signed.push(r);
        return { hash: '0x' + String(signed.length).repeat(64) };
      }
      throw `Command ${cmd} not found`;
    },
  };
});
afterEach(() => {
  delete (window as any).__MORV_IPC__;
  setActiveSigner(undefined);
});

const plan = (): VaultTxPlan => ({
  owner: OWNER,
  to: '0x' + 'cd'.repeat(20),
  data: '0xf4c6d9e0',
  symbol: 'ETH',
  refuse: (e) => e,
});

const TRACKED: TrackedEthTx = {
  hash: '0x' + '12'.repeat(32),
  chainId: '137',
  nonce: '7',
  to: '0x' + 'cd'.repeat(20),
  value: '5',
  data: '0xdead',
  gasLimit: '50000',
  maxFeeWei: '100',
  maxPriorityWei: '10',
  rpc: 'https://polygon.example',
  sentAtMs: 0,
  from: OWNER,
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
    setActiveSigner(reviewedAs);
    const req = await build();
    expect([req.signer_index, req.signer_address]).toEqual(['3', OWNER]);
    // Freezing twice under one account gives the same request.
    expect(await build()).toEqual(req);
  });

  it.each(builders)(
    '%s reviewed before an account switch is refused and not sent; back on that account it goes out',
    async (_n, build, send) => {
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
    },
  );

  it('a switch that keeps the address but not the index is refused too', async () => {
    setActiveSigner(reviewedAs);
    const frozen = await priceChecked(plan());
    wallet = { index: 5, eth: OWNER };
    await expect(ethSignAndSend(frozen)).rejects.toBe(SIGNER_CHANGED);
    expect(signed).toEqual([]);
  });

  it('without a session the request names the owner address only', async () => {
    const req = await priceChecked(plan());
    expect('signer_index' in req).toBe(false);
    expect(req.signer_address).toBe(OWNER);
  });
});
