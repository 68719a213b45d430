import { afterEach, describe, expect, it } from 'vitest';
import type { BridgeQuote } from '../services/bridge';
import type { SwapCapability } from '../services/vaults';
import {
  INJ_INTAKE_ADDRESS,
  checkInjQuote,
  minOutputFor,
  quoteCountdown,
  readSlippagePct,
  settleTimeText,
  slippageBps,
  swapMode,
  unlockMinutes,
  type ModeInputs,
} from './swapRules';

afterEach(() => localStorage.clear());

describe('slippage and minimum output', () => {
  it.each([
    ['0.5', 50],
    ['75', 5000],
    ['1', 100],
    ['-1', 100],
    ['abc', 100],
    ['1e2', 100],
    ['', 100],
  ])('slippageBps(%j) = %i', (text, bps) => expect(slippageBps(text)).toBe(bps));

  it.each([
    [{ outAmount: 2.5 }, 6, 100, '2475000'],
    [{ outAmount: 2.5 }, 6, 10000, '0'],
    [null, 6, 100, '0'],
    [{ outAmount: 0 }, 6, 100, '0'],
    [{ outAmount: 1.23456789123 }, 18, 0, '1234567890000000000'],
  ])('minOutputFor(%j, %i, %i)', (est, decimals, bps, out) => expect(minOutputFor(est, decimals, bps)).toBe(out));

  it('a stored slippage that does not read falls back to 1', () => {
    localStorage.setItem('wallet.swapSlippagePct', 'lots');
    expect(readSlippagePct()).toBe('1');
    localStorage.setItem('wallet.swapSlippagePct', '0.3');
    expect(readSlippagePct()).toBe('0.3');
  });
});

describe('mode', () => {
  const cap: SwapCapability = {
    pairs: [
      {
        source_asset: 'INJ',
        target_asset: 'ETH',
        available: true,
        source_family: 'bridge_stack',
        output_delivery: 'silver_claim',
      },
      {
        source_asset: 'ATOM',
        target_asset: 'USDC',
        available: true,
        source_family: 'cosmos_ibc',
        output_delivery: 'inventory_voucher',
      },
      {
        source_asset: 'ETH',
        target_asset: 'USDC',
        available: true,
        source_family: 'ethereum_erc20',
        output_delivery: 'inventory_voucher',
      },
      {
        source_asset: 'POL',
        target_asset: 'ETH',
        available: true,
        source_family: 'ethereum_erc20',
        output_delivery: 'silver_claim',
      },
      {
        source_asset: 'ZEPH',
        target_asset: 'USDC',
        available: true,
        source_family: 'monero_zephyr',
        output_delivery: 'inventory_voucher',
      },
      {
        source_asset: 'ETH',
        target_asset: 'ATOM',
        available: false,
        source_family: 'ethereum_erc20',
        output_delivery: 'inventory_voucher',
      },
    ],
    detail: {
      USDC: { delivery: 'inventory_voucher', deliverable: true },
      ETH: { delivery: 'silver_claim', deliverable: true },
    },
  };
  const base: ModeInputs = {
    native: true,
    canSign: true,
    account: 'morv1x',
    hasBridgeChain: true,
    hasCoreChain: true,
    payDenom: '',
    tgtDenom: '',
    cap,
  };
  it.each([
    ['uinj', 'ueth', {}, 'inj'],
    ['umorv', 'uusdc', {}, 'core'],
    ['uatom', 'uusdc', {}, 'voucher'],
    ['ueth', 'uusdc', {}, 'eth-vault'],
    ['upol', 'ueth', {}, 'pol-vault'],
    ['uzeph', 'uusdc', { canSign: false }, 'zeph-vault'],
    ['ueth', 'uatom', {}, 'quote'],
    ['ueth', 'uusdc', { canSign: false }, 'quote'],
    ['uatom', 'uusdc', { native: false }, 'quote'],
    ['uinj', 'ueth', { cap: undefined }, 'quote'],
  ])('%s → %s (%j) is %s', (pay, tgt, over, mode) =>
    expect(swapMode({ ...base, ...over, payDenom: pay, tgtDenom: tgt })).toBe(mode),
  );
});

describe('INJ quote check', () => {
  const quote = (
    over: Partial<BridgeQuote> = {},
    instruction: Partial<BridgeQuote['payment_instruction']> = {},
  ): BridgeQuote => ({
    public_status: 'quote_ready',
    quote_id: 'q1',
    message: '',
    reason_code: '',
    source_denom: 'uinj',
    source_amount_base_units: '1500000000000000000',
    net_output_tokens: '0.0004',
    bridge_fee_source_tokens: '0.01',
    expires_at: '',
    ...over,
    payment_instruction: {
      send_to_address: INJ_INTAKE_ADDRESS,
      bridge_intake_address: '',
      memo: 'bind:q1',
      amount_to_send_base_units: '',
      ...instruction,
    },
  });

  it('pays what the user typed to the configured intake', () => {
    expect(checkInjQuote(quote(), '1.5')).toEqual({
      payTo: INJ_INTAKE_ADDRESS,
      memo: 'bind:q1',
      denom: 'uinj',
      amount: '1500000000000000000',
    });
  });

  it.each([
    [
      'another payee',
      quote({}, { send_to_address: 'bridge1attacker' }),
      /pay bridge1attacker, which is not the Bridge pool's intake/,
    ],
    ['another denomination', quote({ source_denom: 'ibc/ABCD' }), /asks for ibc\/ABCD instead of INJ/],
    ['another amount', quote({ source_amount_base_units: '15000000000000000000' }), /not the 1.5 INJ you entered/],
    ['no memo', quote({}, { memo: '' }), /quote missing intake\/memo\/amount/],
    ['no amount', quote({ source_amount_base_units: '' }), /quote missing intake\/memo\/amount/],
  ])('refuses a quote with %s', (_n, q, text) => expect(() => checkInjQuote(q, '1.5')).toThrow(text));

  it('counts down and ends', () => {
    const end = '2026-01-01T00:02:05Z';
    const at = (s: number) => Date.parse('2026-01-01T00:00:00Z') + s * 1000;
    expect(quoteCountdown(end, at(0))).toBe('2m 05s');
    expect(quoteCountdown(end, at(80))).toBe('45s');
    expect(quoteCountdown(end, at(124.001))).toBeNull();
    expect(quoteCountdown(end, at(125))).toBeNull();
    expect(quoteCountdown('soon', at(0))).toBe('');
  });
});

describe('settle times', () => {
  it('settle texts', () => {
    expect(settleTimeText('atom')).toMatch(/instantly/);
    expect(settleTimeText('POL')).toMatch(/2–3 min/);
    expect(settleTimeText('XMR')).toMatch(/~10 confirmations/);
    expect(settleTimeText('BTC')).toMatch(/~2 confirmations/);
    expect(settleTimeText('DOGE')).toMatch(/depends/);
    expect(unlockMinutes(0, 20)).toBe(1);
    expect(unlockMinutes(7, 840)).toBe(14);
    expect(unlockMinutes(3, undefined)).toBe(6);
  });
});
