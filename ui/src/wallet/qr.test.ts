import { encode } from 'uqr';
import { describe, expect, it } from 'vitest';
import { qrPath, qrSymbol } from './qr';

// The error-correction level as written in the symbol's format bits
// (row 8, columns 0-1 after the 0x5412 mask): L=01, M=00, Q=11, H=10.
function levelOf(modules: boolean[][]): string {
  const bit = (x: number) => (modules[8][x] ? 1 : 0);
  const raw = (bit(0) << 1) | bit(1);
  return ['M', 'L', 'H', 'Q'][raw ^ 0b10];
}

describe('qrSymbol', () => {
  it.each(['morv1qurswpc8qurswpc8qurswpc8qurswpc82a389r', 'bridge1qurswpc8qurswpc8qurswpc8qurswpc8gq6cxa', 'x'])(
    'uses the smallest version for M and the highest level that still fits it: %s',
    (text) => {
      const got = qrSymbol(text);
      const versionAtM = encode(text, { ecc: 'M', border: 0 }).version;
      expect(got.version).toBe(versionAtM);
      const best = (['H', 'Q', 'M'] as const).find((l) => encode(text, { ecc: l, border: 0 }).version === versionAtM);
      expect(levelOf(got.modules)).toBe(best);
      expect(got.size).toBe(got.version * 4 + 17);
      expect(got.modules[0][0]).toBe(true);
    },
  );

  it('draws one unit square per dark module', () => {
    expect(
      qrPath([
        [true, false],
        [false, true],
      ]),
    ).toBe('M0 0h1v1h-1zM1 1h1v1h-1z');
  });
});
