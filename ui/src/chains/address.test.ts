import { describe, expect, it } from 'vitest';
import { bech32Encode } from '../native/encoding';
import { isAccountAddress, reencodeAddress } from './address';

const bytes = (n: number, fill = 7) => new Uint8Array(n).fill(fill);
const core = bech32Encode('morv', bytes(20));

describe('addresses', () => {
  it('re-encodes a core-chain address to zidad and back', () => {
    const zidad = reencodeAddress(core, 'zidad');
    expect(zidad.startsWith('zidad1')).toBe(true);
    expect(reencodeAddress(`  ${zidad}\n`, 'morv')).toBe(core);
  });

  it('accepts upper-case bech32 and refuses text that is not bech32', () => {
    expect(reencodeAddress(core.toUpperCase(), 'morv')).toBe(core);
    expect(() => reencodeAddress('not an address', 'morv')).toThrow();
  });

  it.each([
    ['a 20-byte core address', core, true],
    ['a 20-byte address of another chain family', bech32Encode('cosmos', bytes(20, 1)), true],
    ['surrounding blanks', ` ${core} `, true],
    ['a 32-byte address', bech32Encode('morv', bytes(32)), false],
    ['a bad checksum', `${core.slice(0, -1)}${core.endsWith('q') ? 'p' : 'q'}`, false],
    ['mixed case', core.slice(0, 6).toUpperCase() + core.slice(6), false],
    ['empty text', '', false],
  ])('isAccountAddress: %s', (_name, text, want) => {
    expect(isAccountAddress(text)).toBe(want);
  });
});
