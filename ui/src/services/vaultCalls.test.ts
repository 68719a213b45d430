import { keccak_256 } from '@noble/hashes/sha3';
import { bytesToHex } from '@noble/hashes/utils';
import { describe, expect, it } from 'vitest';
import {
  INTAKE_CONTRACTS,
  INTAKE_FUNCTION,
  INTAKE_SELECTOR,
  activationCalldata,
  checkActivation,
  claimCall,
  ethPriorityWei,
  ethVenueKey,
  gasLimitOf,
  gasReserveShortfall,
  maxFeeWei,
  parseEthAmount,
  positiveWei,
  polPriorityWei,
  redelegateCall,
  tagWord,
  undelegateCall,
  userWithdrawCall,
} from './vaultCalls';
import { pickVault, vaultCandidates } from './vaultDiscovery';

const MIXED = '0xAbCdEf0123456789aBcDeF0123456789AbCdEf01';
const word = (hex: string) => hex.padStart(64, '0');
const ascii = (text: string) => bytesToHex(new TextEncoder().encode(text));

describe('vault calldata', () => {
  it('userWithdraw: selector, the address word, the amount word and the tag, 100 bytes', () => {
    const data = userWithdrawCall(MIXED, 10n ** 16n);
    const tag = ascii('morv-wallet-userwithdraw');
    expect(tag).toHaveLength(48);
    expect(data).toBe(
      `0xf4c6d9e0${word(MIXED.slice(2).toLowerCase())}${word('2386f26fc10000')}${tag}${'0'.repeat(16)}`,
    );
    expect((data.length - 2) / 2).toBe(100);
  });

  it.each([
    ['claim', claimCall(MIXED), 'c8622c24', [word(MIXED.slice(2).toLowerCase())], 'morv-wallet-claim', 68],
    [
      'redelegate',
      redelegateCall(MIXED, '0x' + '11'.repeat(20)),
      '5e9cca2c',
      [word(MIXED.slice(2).toLowerCase()), word('11'.repeat(20))],
      'morv-wallet-redelegate',
      100,
    ],
    [
      'undelegate',
      undelegateCall(MIXED, 255n),
      'f6b69d6f',
      [word(MIXED.slice(2).toLowerCase()), word('ff')],
      'morv-wallet-undelegate',
      100,
    ],
  ])('%s call', (_n, data, selector, words, tagText, bytes) => {
    expect(data).toBe(`0x${selector}${words.join('')}${tagWord(tagText)}`);
    expect((data.length - 2) / 2).toBe(bytes);
  });

  it('tags are ASCII, zero-filled, cut at 32 characters', () => {
    expect(tagWord('morv-wallet-claim')).toBe(ascii('morv-wallet-claim') + '0'.repeat(30));
    expect(tagWord('x'.repeat(40))).toBe('78'.repeat(32));
  });
});

describe('activation check', () => {
  const owner = '0x' + 'ab'.repeat(20);
  const cosmos = 'morv1qqqsyqcyq5rqwzqfpg9scrgwpugpzysn7hzdtn';
  const pinned = INTAKE_CONTRACTS['ethereum-mainnet'];
  const good = { intake_contract: pinned.toLowerCase(), calldata: activationCalldata(owner, cosmos) };

  it('pins the selector of assignUserHostAccount(address,string)', () => {
    expect(INTAKE_SELECTOR).toBe(bytesToHex(keccak_256(INTAKE_FUNCTION)).slice(0, 8));
  });

  it('accepts the pinned contract with the owner and identity, and decodes the call', () => {
    const c = checkActivation(good, 'ethereum-mainnet', owner.toUpperCase().replace('0X', '0x'), cosmos);
    expect(c.to).toBe(pinned);
    expect(c.decoded).toContain(cosmos);
  });

  it('writes the identity as an ABI string: its UTF-8 bytes and their count', () => {
    const data = activationCalldata(owner, 'morv1é');
    expect(data.slice(10 + 2 * 64, 10 + 3 * 64)).toBe(word('7'));
    expect(data.slice(10 + 3 * 64)).toBe('6d6f727631c3a9'.padEnd(64, '0'));
    expect(checkActivation({ ...good, calldata: data }, 'ethereum-mainnet', owner, 'morv1é').cosmos).toBe('morv1é');
  });

  it.each([
    [
      'another contract',
      { ...good, intake_contract: '0x' + '99'.repeat(20) },
      'ethereum-mainnet',
      owner,
      cosmos,
      /not the vault intake/,
    ],
    ['a host with no pinned intake', good, 'solana-mainnet', owner, cosmos, /No intake contract is configured/],
    [
      'another selector',
      { ...good, calldata: '0xdeadbeef' + good.calldata.slice(10) },
      'ethereum-mainnet',
      owner,
      cosmos,
      /calls function 0xdeadbeef/,
    ],
    [
      'another owner',
      { ...good, calldata: activationCalldata('0x' + 'cd'.repeat(20), cosmos) },
      'ethereum-mainnet',
      owner,
      cosmos,
      /names the owner 0xcdcd/,
    ],
    [
      'another identity',
      { ...good, calldata: activationCalldata(owner, 'bridge1other') },
      'ethereum-mainnet',
      owner,
      cosmos,
      /binds the vault to bridge1other/,
    ],
    [
      'extra words after the call',
      { ...good, calldata: good.calldata + '0'.repeat(64) },
      'ethereum-mainnet',
      owner,
      cosmos,
      /binds the vault/,
    ],
    [
      'a torn call',
      { ...good, calldata: good.calldata.slice(0, -2) },
      'ethereum-mainnet',
      owner,
      cosmos,
      /not a well-formed/,
    ],
    [
      'the Polygon intake for Ethereum',
      { ...good, intake_contract: INTAKE_CONTRACTS['polygon-pos-mainnet'] },
      'ethereum-mainnet',
      owner,
      cosmos,
      /not the vault intake/,
    ],
  ])('refuses %s', (_n, packet, host, o, c, text) => {
    expect(() => checkActivation(packet, host, o, c)).toThrow(text);
  });
});

describe('amounts and fees', () => {
  it.each([
    ['1', 10n ** 18n],
    ['0.01', 10n ** 16n],
    ['.5', 5n * 10n ** 17n],
    ['2.', 2n * 10n ** 18n],
    ['', 0n],
    ['0.000000000000000001', 1n],
    ['1.000000000000000009', 10n ** 18n + 9n],
  ])('parseEthAmount(%j)', (text, wei) => expect(parseEthAmount(text)).toBe(wei));

  it.each([
    ['1,5', 'invalid amount'],
    ['1.2.3', 'invalid amount'],
    ['-1', 'invalid amount'],
    ['1e3', 'invalid amount'],
    ['abc', 'invalid amount'],
    // Past the 18th decimal nothing is cut: the amount signed is the amount typed, or none.
    ['1.0000000000000000009', 'amount has more than 18 decimal places'],
    ['0.0000000000000000019', 'amount has more than 18 decimal places'],
  ])('parseEthAmount refuses %j', (text, reason) => {
    expect(() => parseEthAmount(text)).toThrow(reason);
    expect(positiveWei(text)).toBeUndefined();
  });

  it('priority rules: 0 suggested gives 0.1 gwei on Ethereum; Polygon never below 30 gwei', () => {
    expect(ethPriorityWei('0')).toBe(100000000n);
    expect(ethPriorityWei('')).toBe(100000000n);
    expect(ethPriorityWei('2000000000')).toBe(2000000000n);
    expect(polPriorityWei('5000000000')).toBe(30000000000n);
    expect(polPriorityWei('40000000000')).toBe(40000000000n);
    expect(polPriorityWei(undefined)).toBe(30000000000n);
  });

  it('max fee and limit: base 10 gwei and 0.1 gwei priority give 20.1 gwei; 61000 gives 79300', () => {
    expect(maxFeeWei('10000000000', 100000000n)).toBe(20100000000n);
    expect(gasLimitOf(61000n)).toBe(79300n);
    expect(gasLimitOf(80000n)).toBe(104000n);
    expect(gasLimitOf(120000n)).toBe(156000n);
  });

  it('gas reserve: empty when covered, else the text with both figures', () => {
    expect(gasReserveShortfall('2080000000000000', 104000n, 20000000000n, MIXED, 'ETH')).toBe('');
    expect(gasReserveShortfall('1000000000000000', 104000n, 20000000000n, MIXED, 'ETH')).toBe(
      'The address that pays gas (0xAbCd…Ef01) holds 0.001000 ETH, but this reserves 0.002080 ETH for gas. Send a little ETH to that address and try again.',
    );
  });

  it('staking venues by address, any case', () => {
    expect(ethVenueKey('0xAE7AB96520de3a18e5e111b5eaab095312d7fe84')).toBe('lido');
    expect(ethVenueKey('0xCd5fE23C85820F7B72D0926FC9b05b43E359b7ee')).toBe('etherfi');
    expect(ethVenueKey(MIXED)).toBe('');
  });
});

describe('vault discovery', () => {
  const core = { identity: 'morv1core', address: '0xAA' + '00'.repeat(19) };
  const bridge = { identity: 'bridge1me', address: '0xbb' + '00'.repeat(19) };

  it('two packets predicting the same vault in any case make one candidate', () => {
    expect(
      vaultCandidates([
        core,
        { identity: 'bridge1me', address: core.address.toLowerCase() },
        { identity: 'x', address: '' },
      ]),
    ).toEqual([core]);
  });

  it.each([
    [
      'equal balances: the core identity',
      [
        { deployed: true, balance: 5n },
        { deployed: true, balance: 5n },
      ],
      'morv1core',
      true,
    ],
    [
      'the larger deployed balance',
      [
        { deployed: true, balance: 5n },
        { deployed: true, balance: 6n },
      ],
      'bridge1me',
      true,
    ],
    [
      'only the bridge one deployed',
      [
        { deployed: false, balance: 9n },
        { deployed: true, balance: 0n },
      ],
      'bridge1me',
      true,
    ],
    ['a failed read is skipped', [undefined, { deployed: true, balance: 1n }], 'bridge1me', true],
    ['none deployed: the core one, not deployed', [{ deployed: false, balance: 0n }, undefined], 'morv1core', false],
  ])('%s', (_n, reads, identity, deployed) => {
    const found = pickVault([core, bridge], reads);
    expect(found?.identity).toBe(identity);
    expect(found?.deployed).toBe(deployed);
  });
});
