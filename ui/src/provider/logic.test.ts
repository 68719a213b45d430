import { describe, expect, it } from 'vitest';
import { buildChallenge, formatBytes, normaliseCid, sha256Hex, shortCid, stripCidPrefix } from './logic';
import { tokenRefusal } from './coordinator';

const HEX = 'ab'.repeat(32);

describe('content ids', () => {
  it.each([
    [`sha256:${HEX}`, HEX],
    [HEX, HEX],
    ['x-sha256:y', 'x-y'],
    ['sha256:sha256:z', 'sha256:z'],
  ])('stripCidPrefix(%s) = %s', (cid, want) => expect(stripCidPrefix(cid)).toBe(want));

  it.each([`sha256:${HEX}`, HEX, `SHA256:${HEX.toUpperCase()}`, ` sha256:${HEX.toUpperCase()} `])(
    'normaliseCid reads %s as the same digest',
    (cid) => expect(normaliseCid(cid)).toBe(HEX),
  );

  it('shortens to the first 10 and last 6 of the stripped id', () => {
    expect(shortCid(`sha256:0123456789${'a'.repeat(48)}fedcba`)).toBe('0123456789…fedcba');
  });

  it('hashes with SHA-256', async () => {
    expect(await sha256Hex(new TextEncoder().encode('abc'))).toBe(
      'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad',
    );
  });
});

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [999, '999 B'],
    [1000, '1.0 kB'],
    [4096, '4.1 kB'],
    [999_999, '1000.0 kB'],
    [1_000_000, '1.00 MB'],
    [12_345_678, '12.35 MB'],
  ])('%d reads %s', (n, want) => expect(formatBytes(n)).toBe(want));
});

describe('buildChallenge', () => {
  const now = 0x18c5f3a2b00;
  it('names every member in order, with the fresh nonce and the id fallbacks', () => {
    const c = buildChallenge(`sha256:${HEX}`, 1024, 'contract-9', '', now, () => 0.5);
    expect(Object.keys(c)).toEqual([
      'verdict_id',
      'contract_id',
      'provider_id',
      'cid',
      'replica_id',
      'archive_class',
      'proof_family',
      'worldview_id',
      'challenge_nonce',
      'proof_id',
    ]);
    expect(c).toEqual({
      verdict_id: 'wallet-demo-abababab-18c5f3a2b00',
      contract_id: 'contract-9',
      provider_id: 'wallet-provider',
      cid: `sha256:${HEX}`,
      replica_id: `sha256:${HEX}-r0`,
      archive_class: 'PUBLIC_RENTED',
      proof_family: 'succinct_pdp',
      worldview_id: 'wv-mainnet-live-proving',
      challenge_nonce: 'wallet-18c5f3a2b00-7a120',
      proof_id: 'wallet-proof-abababab',
    });
  });

  it.each([
    [1024, 'succinct_pdp'],
    [1025, 'cryptographic_storage_proof'],
  ])('a replica of %d bytes is challenged with %s', (size, family) => {
    expect(buildChallenge(HEX, size, 'c', 'wallet-x', now).proof_family).toBe(family);
  });

  it('uses the provider id when set', () => {
    const c = buildChallenge(HEX, 1, 'c', 'wallet-77', now, () => 0.999999);
    expect(c.verdict_id).toBe('wallet-wallet-77-abababab-18c5f3a2b00');
    expect(c.provider_id).toBe('wallet-77');
    expect(c.challenge_nonce).toBe('wallet-18c5f3a2b00-f423f');
  });
});

describe('where the relay token may go', () => {
  it.each([
    ['https://zidad.morv.example/provider', true],
    ['https://zidad.morv.example', true],
    ['http://zidad.morv.example/provider', false],
    ['https://zidad.morv.example:8443/provider', false],
    ['https://zidad.morv.example.evil.test/provider', false],
    ['https://user:pw@zidad.morv.example/provider', false],
    ['https://evil.test/provider', false],
    ['not a url', false],
  ])('%s: %s', (base, allowed) => expect(tokenRefusal(base) === null).toBe(allowed));
});
