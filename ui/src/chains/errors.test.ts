import { describe, expect, it } from 'vitest';
import { errorText, friendlyChainError } from './errors';

const UNFUNDED = 'This account has never been funded, so the chain has no record of it yet.';
const LOW_FEE = 'The network fee came out too low — send again to re-estimate it.';
const OFFLINE = 'Could not reach the chain. Check your connection or the endpoint.';

describe('friendlyChainError', () => {
  it.each<[string, unknown, number | undefined, string]>([
    [
      'node text with account … not found',
      'rpc error: code = NotFound desc = account morv1xyz not found: key not found',
      undefined,
      UNFUNDED,
    ],
    ['rule 8 does not match across a colon', 'Account: not found', undefined, 'not found'],
    ['rule 8 needs the whole word', 'subaccount x not found', undefined, 'subaccount x not found'],
    ['a rule match drops the code', new Error('insufficient fees; got: 100umorv required: 2000umorv'), 13, LOW_FEE],
    ['last piece with the code', 'broadcast failed: timeout', 5, 'timeout (code 5)'],
    ['blank text with a code', '', 11, 'Transaction failed (code 11).'],
    ['nothing at all', undefined, undefined, 'Transaction failed.'],
    ['code 0 adds nothing', 'boom', 0, 'boom'],
    ['only colons and blanks', ' : : ', undefined, ': :'],
    [
      'a bare number keeps the reason before it',
      'failed to execute message: amount is above the limit: 18446744073709551616',
      4,
      'amount is above the limit: 18446744073709551616 (code 4)',
    ],
    ['numbers alone keep all their pieces', 'x: 12: 34', undefined, 'x: 12: 34'],
    ['browser fetch failure', new TypeError('Failed to fetch'), undefined, OFFLINE],
    ['firefox network error', 'NetworkError when attempting to fetch resource.', undefined, OFFLINE],
    ['safari load failure', 'Load failed', undefined, OFFLINE],
    [
      'insufficient funds',
      'spendable balance is smaller: insufficient funds',
      5,
      'Not enough balance to cover that amount.',
    ],
    [
      'sequence',
      'account sequence mismatch, expected 4, got 3',
      undefined,
      'Account is out of sync (sequence mismatch). Refresh and send again.',
    ],
    ['gas', 'out of gas in location: WriteFlat', undefined, 'The transaction ran out of gas. Re-estimate and resend.'],
    ['mempool', 'tx already exists in cache', undefined, 'This transaction is already pending on the network.'],
    [
      'signature',
      'signature verification failed; please verify account number',
      undefined,
      'Signature rejected — this recovery phrase does not control that account.',
    ],
    [
      'unauthorized',
      'unauthorized: not allowed',
      undefined,
      'The chain rejected this as not permitted for this account.',
    ],
    [
      'address',
      'decoding bech32 failed: invalid checksum',
      undefined,
      'The recipient address is not valid for this chain.',
    ],
    ['an object message', { message: 'failed: nope' }, undefined, 'nope'],
  ])('%s', (_name, error, code, want) => {
    expect(friendlyChainError(error, code)).toBe(want);
  });

  it('cuts a last piece of 141 characters to 137 and an ellipsis', () => {
    const long = 'x'.repeat(141);
    expect(friendlyChainError(`failed: ${long}`)).toBe(`${'x'.repeat(137)}…`);
    expect(friendlyChainError('y'.repeat(140))).toBe('y'.repeat(140));
  });
});

describe('errorText', () => {
  const circular: Record<string, unknown> = {};
  circular.self = circular;
  it.each<[string, unknown, string]>([
    ['null', null, ''],
    ['undefined', undefined, ''],
    ['a text', 'vault is locked', 'vault is locked'],
    ['an Error', new Error('boom'), 'boom'],
    ['an object with a message', { message: 'hi' }, 'hi'],
    ['an object without one', { code: 5 }, '{"code":5}'],
    ['an object that is not JSON', circular, '[object Object]'],
    ['a number', 42, '42'],
  ])('%s', (_name, value, want) => {
    expect(errorText(value)).toBe(want);
  });
});
