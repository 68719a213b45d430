import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { priceChecked, priceVaultTx, type VaultTxPlan } from './vaultTx';

const OWNER = '0x' + 'ab'.repeat(20);
let estimate: () => Promise<unknown>;

beforeEach(() => {
  (window as any).__MORV_IPC__ = {
    invoke: async (cmd: string, args: any) => {
      if (cmd === 'eth_account_info') {
        return {
          chain_id: args.rpc ? 137 : 1,
          nonce: 4,
          balance_wei: '10000000000000000',
          base_fee_wei: '10000000000',
          max_priority_wei: '0',
          code_present: false,
        };
      }
      if (cmd === 'eth_estimate_gas') return estimate();
      if (cmd === 'eth_address') return OWNER;
      throw `Command ${cmd} not found`;
    },
  };
});
afterEach(() => {
  delete (window as any).__MORV_IPC__;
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
    [
      'an unreachable node, with a fallback',
      async () => Promise.reject('connection refused'),
      { fallbackGas: 80000 },
      '104000',
    ],
    [
      'an estimate of 0, with a fallback',
      async () => '0',
      { fallbackGas: 120000, rpc: 'https://polygon.example' },
      '156000',
    ],
  ])('%s', async (_n, answer, over, limit) => {
    estimate = answer;
    const f = await priceVaultTx(plan(over));
    expect(f.gasLimit.toString()).toBe(limit);
  });

  it.each<[string, () => Promise<unknown>, Partial<VaultTxPlan>, string]>([
    [
      'a revert, even with a fallback',
      async () => Promise.reject('execution reverted: not owner'),
      { fallbackGas: 80000 },
      'reverts: execution reverted: not owner',
    ],
    [
      'a revert without a fallback',
      async () => Promise.reject('Execution Reverted'),
      {},
      'reverts: Execution Reverted',
    ],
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
      chain_id: '1',
      nonce: '4',
      max_priority_fee_per_gas: '100000000',
      max_fee_per_gas: '20100000000',
      gas_limit: '79300',
      to: '0x' + 'cd'.repeat(20),
      value: '0',
      data: '0xf4c6d9e0',
      signer_address: OWNER,
    });
    await expect(priceChecked(plan({ priority: () => 200000000000n }))).rejects.toThrow(
      /^The address that pays gas \(0xabab…abab\) holds 0\.010000 ETH/,
    );
  });
});
