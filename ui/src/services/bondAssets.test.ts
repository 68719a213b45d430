import { describe, expect, it } from 'vitest';
import {
  BOND_ASSETS,
  bondAssetOrDefault,
  icaAddressPattern,
  isBondAssetPaused,
  isValidatorAddress,
  SETUP_RESERVE_UNITS,
  TIMER_DURATION_HOURS,
} from './bondAssets';
import { bech32Decode } from '../native/encoding';
import validators from '../../../config/validators.json';

const asset = (key: string) => BOND_ASSETS.find((a) => a.key === key)!;

describe('the bond-asset registry', () => {
  it('lists six assets in chip order with their table values', () => {
    expect(
      BOND_ASSETS.map((a) => [
        a.key,
        a.label,
        a.hostName,
        a.accent,
        a.tokenLetter,
        a.decimals,
        a.denom,
        a.hostId,
        a.validatorPrefix,
        a.defaultIcaConnectionId,
        a.coreToBridgeTrace,
        a.icaPrefix,
      ]),
    ).toEqual([
      [
        'atom',
        'ATOM',
        'Cosmos Hub',
        '#4fd1c5',
        'A',
        6,
        'uatom',
        'cosmoshub-4',
        'cosmosvaloper1',
        'connection-1',
        'transfer/channel-0/transfer/channel-0',
        'cosmos1',
      ],
      [
        'tia',
        'TIA',
        'Celestia',
        '#8c65f6',
        'T',
        6,
        'utia',
        'celestia',
        'celestiavaloper1',
        'connection-6',
        'transfer/channel-0/transfer/channel-3',
        'celestia1',
      ],
      [
        'lava',
        'LAVA',
        'Lava',
        '#ff5c5c',
        'L',
        6,
        'ulava',
        'lava-mainnet-1',
        'lava@valoper1',
        'connection-7',
        'transfer/channel-6',
        'lava@1',
      ],
      [
        'osmo',
        'OSMO',
        'Osmosis',
        '#a45cff',
        'O',
        6,
        'uosmo',
        'osmosis-1',
        'osmovaloper1',
        'connection-8',
        'transfer/channel-5',
        'osmo1',
      ],
      [
        'axl',
        'AXL',
        'Axelar',
        '#f5b642',
        'X',
        6,
        'uaxl',
        'axelar-dojo-1',
        'axelarvaloper1',
        'connection-10',
        'transfer/channel-10',
        'axelar1',
      ],
      [
        'akt',
        'AKT',
        'Akash',
        '#e0402f',
        'A',
        6,
        'uakt',
        'akashnet-2',
        'akashvaloper1',
        'connection-1',
        'transfer/channel-7',
        'akash1',
      ],
    ]);
    expect(BOND_ASSETS.map((a) => [a.validatorStorageKey, a.icaConnectionStorageKey])).toEqual(
      ['cosmosHub', 'celestia', 'lava', 'osmosis', 'axelar', 'akash'].map((n) => [
        `liquid.${n}ValidatorAddress`,
        `liquid.${n}IcaConnectionId`,
      ]),
    );
    expect(
      BOND_ASSETS.map((a) => [
        a.key,
        a.disabledReason,
        a.nativeSelfStake,
        a.bridgeDirectChannel,
        a.selfStakeFeeAmount,
      ]).filter((r) => r.slice(1).some((x) => x !== undefined)),
    ).toEqual([
      ['tia', 'until TIA gov reopens relayer', undefined, undefined, undefined],
      ['axl', undefined, true, 'channel-10', '2100'],
      ['akt', undefined, true, 'channel-7', '7500'],
    ]);
    expect([SETUP_RESERVE_UNITS, TIMER_DURATION_HOURS]).toEqual([50000, 24]);
  });

  it('bonds by default to the validator of the shared setting, a 20-byte operator under the host prefix', () => {
    for (const a of BOND_ASSETS) {
      expect(a.defaultValidator).toBe((validators as Record<string, string>)[a.hostId]);
      const { prefix, data } = bech32Decode(a.defaultValidator);
      expect(`${prefix}1`).toBe(a.validatorPrefix);
      expect(data.length).toBe(20);
      expect(isValidatorAddress(a, a.defaultValidator)).toBe(true);
    }
  });

  it('reads every host chain read-only', () => {
    expect(
      BOND_ASSETS.map((a) => [a.read.id, a.read.name, a.read.prefix, a.read.denom, a.read.displayDenom, a.read.accent]),
    ).toEqual([
      ['cosmoshub-4', 'Cosmos Hub', 'cosmos', 'uatom', 'ATOM', '#4fd1c5'],
      ['celestia', 'Celestia', 'celestia', 'utia', 'TIA', '#8c65f6'],
      ['lava-mainnet-1', 'Lava', 'lava@', 'ulava', 'LAVA', '#ff5c5c'],
      ['osmosis-1', 'Osmosis', 'osmo', 'uosmo', 'OSMO', '#a45cff'],
      ['axelar-dojo-1', 'Axelar', 'axelar', 'uaxl', 'AXL', '#f5b642'],
      ['akashnet-2', 'Akash', 'akash', 'uakt', 'AKT', '#e0402f'],
    ]);
    for (const a of BOND_ASSETS) {
      expect(a.read).toMatchObject({
        economy: 'host chain (read-only)',
        coinType: 118,
        decimals: 6,
        status: 'live',
        statusLabel: 'live read',
        queryMode: 'rest-bank',
        readOnly: true,
        feeTokens: [],
      });
      expect(a.read.rest).toMatch(/^https:\/\/[a-z0-9.-]+$/);
    }
    expect(asset('axl').read.rpc).toBe('https://axelar-rpc.morv.example');
    expect(asset('akt').read.rpc).toBe('https://akash-rpc.morv.example');
    expect(asset('atom').read.notes).toBe('Read-only view of the per-wallet interchain account on the Cosmos Hub.');
    expect(asset('akt').read.notes).toBe(
      'Your own Akash account — this wallet holds the akash key, like it does for ETH and BTC.',
    );
  });

  it.each<[string, string]>([
    ['tia', 'atom'],
    ['nothing', 'atom'],
    ['osmo', 'osmo'],
  ])('bondAssetOrDefault(%j) is %s', (key, want) => {
    expect(bondAssetOrDefault(key).key).toBe(want);
    expect(isBondAssetPaused(bondAssetOrDefault(key))).toBe(false);
  });

  it.each<[string, string, boolean]>([
    ['atom', 'cosmosvaloper1', false],
    ['atom', ' cosmosvaloper1x ', true],
    ['atom', 'osmovaloper1abc', false],
    ['lava', 'lava@valoper1q', true],
  ])('isValidatorAddress(%s, %j) is %s', (key, text, want) => {
    expect(isValidatorAddress(asset(key), text)).toBe(want);
  });

  it.each<[string, string, boolean]>([
    ['lava', `lava@1${'a1'.repeat(19)}`, true],
    ['lava', `lava@1${'A1'.repeat(19)}`, false],
    ['lava', `lava@1${'a'.repeat(37)}`, false],
    ['lava', `lavax1${'a'.repeat(38)}`, false],
    ['atom', `cosmos1${'q'.repeat(58)}`, true],
    ['atom', ` cosmos1${'q'.repeat(38)}`, false],
  ])('icaAddressPattern(%s) on %j is %s', (key, text, want) => {
    expect(icaAddressPattern(asset(key)).test(text)).toBe(want);
  });
});
