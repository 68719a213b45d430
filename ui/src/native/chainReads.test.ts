import { describe, expect, it } from 'vitest';
import {
  abciQueryUrl,
  distributorClaimable,
  fetchDistributorState,
  fetchFeeParams,
  parseCoinsText,
  parseDec18,
  pollStatusUrl,
} from './chainReads';
import { bech32Encode, bytesToHex } from './encoding';
import { abciReply, b64, ld, vint } from '../../tests/unit/protobuf';
import { useServices, type MockReply } from '../../tests/unit/services';

const services = useServices();
const RPC = 'https://core.morv.example/rpc/';
const FEE_URL = 'https://core.morv.example/rpc/abci_query?path=%22/morv.fee.v1.Query/Params%22&data=%22%22';
const STATE_URL = 'https://core.morv.example/rpc/abci_query?path=%22/morv.distributor.v1.Query/State%22&data=%22%22';

const params = (...inner: number[][]) => abciReply(ld(1, inner.flat()));

describe('fee parameters', () => {
  it('builds the ABCI URL with the path as it is between encoded quotes', () => {
    expect(abciQueryUrl('https://core.morv.example/rpc//', '/morv.fee.v1.Query/Params')).toBe(FEE_URL);
  });

  it.each<[string, MockReply, unknown]>([
    [
      'enabled, denom and burn share',
      { body: params(vint(1, 1), ld(2, 'umorv'), ld(3, '0.5')) },
      { enabled: true, nativeDenom: 'umorv', burnShare: '0.5' },
    ],
    [
      'a code of 0 given',
      { body: abciReply(ld(1, [...vint(1, 1), ...ld(2, 'umorv')]), 0) },
      { enabled: true, nativeDenom: 'umorv', burnShare: '' },
    ],
    [
      'enabled absent',
      { body: params(ld(2, 'umorv'), ld(3, '0.25')) },
      { enabled: false, nativeDenom: 'umorv', burnShare: '0.25' },
    ],
    [
      'enabled 2',
      { body: params(vint(1, 2), ld(2, 'umorv')) },
      { enabled: false, nativeDenom: 'umorv', burnShare: '' },
    ],
    ['no native denom', { body: params(vint(1, 1), ld(3, '0.5')) }, undefined],
    ['an empty native denom', { body: params(vint(1, 1), ld(2, '')) }, undefined],
    ['field 1 not a message', { body: abciReply(vint(1, 1)) }, undefined],
    ['a non-zero code', { body: abciReply(ld(1, ld(2, 'umorv')), 5) }, undefined],
    ['an empty value', { body: { result: { response: { code: 0, value: '' } } } }, undefined],
    ['no response', { body: { result: {} } }, undefined],
    ['a value that is not Base64', { body: { result: { response: { value: '*' } } } }, undefined],
    ['a 500', { status: 500, body: params(ld(2, 'umorv')) }, undefined],
    ['a body that is not JSON', { body: 'gateway says no' }, undefined],
    ['a dropped connection', { drop: true }, undefined],
  ])('%s', async (_name, reply, want) => {
    services.answer({ [FEE_URL]: reply });
    expect(await fetchFeeParams(RPC, '/morv.fee.v1.Query/Params')).toEqual(want);
    expect(services.seen()).toEqual([`GET ${FEE_URL}`]);
  });
});

describe('distributor state', () => {
  it.each<[string, MockReply, unknown]>([
    [
      'the coin list of field 6',
      { body: abciReply([...ld(1, 'x'), ...ld(6, '0ufoo,15uatom,7ibc/ABC')]) },
      [
        { denom: 'uatom', amount: '15' },
        { denom: 'ibc/ABC', amount: '7' },
      ],
    ],
    ['no field 6', { body: abciReply(ld(1, 'x')) }, []],
    ['field 6 as a varint', { body: abciReply(vint(6, 3)) }, []],
    ['a refused query', { body: abciReply(ld(6, '1uatom'), 2) }, undefined],
    ['a 502', { status: 502, body: {} }, undefined],
  ])('%s', async (_name, reply, want) => {
    services.answer({ [STATE_URL]: reply });
    expect(await fetchDistributorState(RPC)).toEqual(want);
  });

  it.each<[string, { denom: string; amount: string }[]]>([
    [
      '0umorv,15uatom,7ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2',
      [
        { denom: 'uatom', amount: '15' },
        { denom: 'ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2', amount: '7' },
      ],
    ],
    [' 3ufoo , uatom, 12, 000ubar, -4ubaz, 5', [{ denom: 'ufoo', amount: '3' }]],
    ['', []],
  ])('parseCoinsText(%j)', (text, want) => {
    expect(parseCoinsText(text)).toEqual(want);
  });

  it.each<[string, bigint | string]>([
    ['1.5', 1_500_000_000_000_000_000n],
    [' 2 ', 2_000_000_000_000_000_000n],
    ['0.1234567890123456789', 123_456_789_012_345_678n],
    ['0.000000000000000001', 1n],
    ['1.', 'bad dec'],
    ['.5', 'bad dec'],
    ['-1', 'bad dec'],
    ['1e5', 'bad dec'],
  ])('parseDec18(%j)', (text, want) => {
    if (typeof want === 'string') expect(() => parseDec18(text)).toThrow(want);
    else expect(parseDec18(text)).toBe(want);
  });
});

describe('claimable yield', () => {
  const ME = bech32Encode('morv', new Uint8Array(20).fill(7));
  const meHex = '07'.repeat(20);
  const hexOf = (text: string) => bytesToHex(new TextEncoder().encode(text));
  const storeUrl = (keyHex: string) =>
    `https://core.morv.example/rpc/abci_query?path=%22/store/distributor/key%22&data=0x${keyHex}`;
  const globalUrl = (denom: string) => storeUrl(`07${hexOf(denom)}`);
  const userUrl = (denom: string) => storeUrl(`08${meHex}00${hexOf(denom)}`);
  const index = (value: string): MockReply => ({
    body: { result: { response: { code: 0, value: b64(new TextEncoder().encode(JSON.stringify({ value }))) } } },
  });
  const missing: MockReply = { body: { result: { response: { code: 0, value: '' } } } };

  it.each<[string, Record<string, MockReply>, string[], string, unknown]>([
    [
      'a global index of 1.5 and no user index',
      { [globalUrl('uatom')]: index('1.5'), [userUrl('uatom')]: missing },
      ['uatom'],
      '2000000',
      [{ denom: 'uatom', amount: '3000000' }],
    ],
    [
      'a user index above the global one',
      { [globalUrl('uatom')]: index('1.5'), [userUrl('uatom')]: index('2') },
      ['uatom'],
      '2000000',
      [],
    ],
    [
      'rounding down',
      { [globalUrl('uatom')]: index('0.333333333333333333'), [userUrl('uatom')]: index('0.000000000000000001') },
      ['uatom'],
      '10',
      [{ denom: 'uatom', amount: '3' }],
    ],
    ['no global index for any denom', {}, ['uatom', 'utia'], '2000000', undefined],
    [
      'one denom without a global index',
      { [globalUrl('utia')]: index('1'), [userUrl('utia')]: index('0.5') },
      ['uatom', 'utia'],
      '4',
      [{ denom: 'utia', amount: '2' }],
    ],
    [
      'an unreadable index skips its denom but counts as found',
      { [globalUrl('uatom')]: index('lots') },
      ['uatom'],
      '1',
      [],
    ],
    ['no denoms', {}, [], '5', []],
    ['a stake of 0', {}, ['uatom'], '0', []],
    ['an empty stake', {}, ['uatom'], ' ', []],
    ['a stake that is not a number', {}, ['uatom'], '1.5', undefined],
  ])('%s', async (_name, routes, denoms, stake, want) => {
    services.answer(routes);
    expect(await distributorClaimable(RPC, ` ${ME} `, denoms, stake)).toEqual(want);
  });

  it('asks the global index, then the user index, denom after denom', async () => {
    services.answer({ [globalUrl('uatom')]: index('1'), [globalUrl('utia')]: index('1') });
    await distributorClaimable(RPC, ME, ['uatom', 'utia'], '1');
    expect(services.seen()).toEqual(
      [globalUrl('uatom'), userUrl('uatom'), globalUrl('utia'), userUrl('utia')].map((u) => `GET ${u}`),
    );
  });

  it.each([
    ['an address that is not bech32', 'morv1nope', {}],
    ['a network failure', ME, { [globalUrl('uatom')]: { drop: true } }],
  ])('gives nothing for %s', async (_name, address, routes: Record<string, MockReply>) => {
    services.answer(routes);
    expect(await distributorClaimable(RPC, address, ['uatom'], '5')).toBeUndefined();
  });
});

describe('mint status poll', () => {
  const URL_BASE = 'https://bridge.morv.example/api/mint/status';
  it.each<[string, MockReply, string | undefined]>([
    ['state', { body: { state: 'settled', status: 'x' } }, 'settled'],
    ['status when state is null', { body: { state: null, status: 'pending' } }, 'pending'],
    ['neither', { body: {} }, undefined],
    ['a 404', { status: 404, body: { state: 'x' } }, undefined],
    ['not JSON', { body: 'hello' }, undefined],
  ])('reads %s', async (_name, reply, want) => {
    services.answer({
      [`${URL_BASE}?recipient_address=zidad1me`]: reply,
      [`${URL_BASE}?a=1&recipient_address=zidad1me`]: reply,
    });
    expect(await pollStatusUrl(`${URL_BASE}?recipient_address=old`, 'zidad1me')).toBe(want);
    expect(await pollStatusUrl(`${URL_BASE}?a=1`, 'zidad1me')).toBe(want);
  });

  it('gives nothing for a URL that does not parse', async () => {
    expect(await pollStatusUrl('not a url', 'x')).toBeUndefined();
    expect(services.seen()).toEqual([]);
  });
});
