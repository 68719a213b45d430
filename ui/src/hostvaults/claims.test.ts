import { describe, expect, it } from 'vitest';
import { readRecord } from '../native/json';
import { CONTROL_SURFACE_ENTRY, type ControlSurfaceEntry } from '../services/vaults';
import {
  aggregateSilverClaims,
  claimSourceLabel,
  floorProgress,
  formatDenomAmount,
  settledEthTotal,
  symbolOfDenom,
} from './claims';

/** An entry as the service's reply is read. */
const settled = (over: Record<string, unknown>): ControlSurfaceEntry =>
  readRecord(
    { Kind: 'cosmos_native_settled', CosmosAddress: 'bridge1me', HostChainID: 'ethereum-mainnet', ...over },
    CONTROL_SURFACE_ENTRY,
  );

describe('silver claims', () => {
  it('two ETH entries of 0.011 ETH together make one claim at 100%, floor reached; AssetDenom counts toward the claim, not the settled total', () => {
    const entries = [
      settled({
        SettledDenom: 'ueth',
        SettledAmount: '6000000000000000',
        SettledReceiptRef: 'bridge-intake-osmosis-opening-7',
      }),
      settled({
        SettledDenom: '',
        AssetDenom: 'ueth',
        SettledAmount: '5000000000000000',
        SettledReceiptRef: 'bridge-intake-osmosis-opening-9',
      }),
      settled({ SettledDenom: 'ubtc', SettledAmount: '50000', SettledReceiptRef: '' }),
      settled({ SettledDenom: 'ubtc', SettledAmount: 'lots', SettledReceiptRef: '' }),
      settled({ SettledDenom: 'uatom' }),
      settled({ Kind: 'evm_user_vault', HostID: 'eth', UserVaultID: '1' }),
    ];
    const claims = aggregateSilverClaims(entries);
    expect(claims.map((c) => [c.denom, c.totalBaseUnits, c.sources])).toEqual([
      ['ueth', '11000000000000000', ['osmosis']],
      ['ubtc', null, []],
      ['uatom', '0', []],
    ]);
    expect(floorProgress(claims[0].totalBaseUnits, '10000000000000000')).toEqual({ percent: 100, reached: true });
    // A claim whose amount does not read is unknown, never at its floor.
    expect(floorProgress(claims[1].totalBaseUnits, '50000')).toEqual({ percent: 0, reached: false });
    expect(settledEthTotal(entries)).toBe(6000000000000000n);
    expect(settledEthTotal([...entries, settled({ SettledDenom: 'ueth', SettledAmount: '0x10' })])).toBeNull();
  });

  it.each([
    ['bridge-intake-cosmoshub-opening-123-x', 'cosmoshub'],
    ['some-ref', 'some-ref'],
    ['', '—'],
    [undefined, '—'],
  ])('source of %j is %j', (ref, label) => expect(claimSourceLabel(ref)).toBe(label));

  it.each([
    ['5000', '50000', 10, false],
    ['x', '50000', 0, false],
    ['5000', undefined, 0, false],
  ])('progress of %s to %s', (total, floor, percent, reached) =>
    expect(floorProgress(total, floor)).toEqual({ percent, reached }),
  );

  it('amount and address texts', () => {
    expect(formatDenomAmount('4177738309606', 'uzeph')).toBe('4.1777383');
    expect(formatDenomAmount('11000000000000000', 'ueth')).toBe('0.011');
    expect(formatDenomAmount('', 'ueth')).toBe('0');
    expect(formatDenomAmount('1.5', 'ueth')).toBe('unreadable');
    expect(formatDenomAmount(null, 'ueth')).toBe('unreadable');
    expect(symbolOfDenom('ueth')).toBe('ETH');
    expect(symbolOfDenom('u')).toBe('?');
  });
});
