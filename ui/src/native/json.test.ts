import { describe, expect, it } from 'vitest';
import {
  asObject,
  asText,
  at,
  readDecimal,
  readList,
  readPositiveNumber,
  readRecord,
  readSignedUnits,
  readUnits,
} from './json';

describe('JSON readers', () => {
  it.each<[unknown, boolean]>([
    [{ a: 1 }, true],
    [[1], false],
    [null, false],
    ['x', false],
    [undefined, false],
  ])('asObject(%j) is an object: %s', (v, ok) => {
    expect(asObject(v) !== undefined).toBe(ok);
  });

  it.each<[unknown, string | undefined, string]>([
    ['t', undefined, 't'],
    ['', '0', ''],
    [12, undefined, '12'],
    [null, undefined, ''],
    [undefined, '0', '0'],
    [false, undefined, 'false'],
  ])('asText(%j, %j) = %j', (v, missing, want) => {
    expect(asText(v, missing)).toBe(want);
  });

  it('follows keys through objects only', () => {
    const body = { result: { sync_info: { latest_block_height: '7' } }, list: [{ a: 1 }] };
    expect(at(body, 'result', 'sync_info', 'latest_block_height')).toBe('7');
    expect(at(body, 'result', 'missing', 'x')).toBeUndefined();
    expect(at(body, 'list', '0', 'a')).toBeUndefined();
    expect(at(body)).toBe(body);
  });

  it('reads a reply record by its schema, leaving other members out', () => {
    const schema = { a: 'text', b: 'text?', c: 'bool', d: 'number', e: 'texts', f: 'texts?' } as const;
    expect(readRecord({ a: 5, b: null, c: 'true', d: '7', e: ['x', 2, {}], extra: 1 }, schema)).toEqual({
      a: '5',
      b: undefined,
      c: false,
      d: undefined,
      e: ['x', '2', ''],
      f: undefined,
    });
    expect(readRecord({ a: { x: 1 }, b: '', c: true, d: 1.5, e: 'x', f: [] }, schema)).toEqual({
      a: '',
      b: '',
      c: true,
      d: 1.5,
      e: [],
      f: [],
    });
    expect(readRecord('not an object', { a: 'text' })).toEqual({ a: '' });
    const amounts = {
      a: 'units',
      b: 'units',
      c: 'units',
      d: 'units?',
      e: 'units?',
      f: 'units?',
      g: 'signed?',
      h: 'signed?',
      i: 'signed?',
    } as const;
    expect(readRecord({ a: '12', b: '1e3', d: ' 5', f: 7, g: '-5', h: '- 5' }, amounts)).toEqual({
      a: '12',
      b: null,
      c: null,
      d: null,
      e: undefined,
      f: '7',
      g: '-5',
      h: null,
      i: undefined,
    });
    expect(readList([{ a: 'x' }, null], { a: 'text' })).toEqual([{ a: 'x' }, { a: '' }]);
    expect(readList({ a: 'x' }, { a: 'text' })).toEqual([]);
  });
});

describe('the strict reader of service numbers', () => {
  it.each<[string, unknown, string | null, string | null, number | null]>([
    ['a plain integer text', '1000', '1000', '1000', 1000],
    ['a decimal text', '2.50', '2.50', null, 2.5],
    ['an integer above 2^53 stays exact', '9007199254740993', '9007199254740993', '9007199254740993', 9007199254740992],
    ['a JSON number', 0.25, '0.25', null, 0.25],
    ['a negative', '-3', '-3', null, null],
    ['zero', '0', '0', '0', null],
    ['hex', '0x10', null, null, null],
    ['the hex of one ETH in wei', '0xde0b6b3a7640000', null, null, null],
    ['space on both sides', ' 12 ', null, null, null],
    ['a leading zero', '007', '007', '007', 7],
    ['null', null, null, null, null],
    ['true', true, null, null, null],
    ['an exponent text', '1e3', null, null, null],
    ['a JSON number in exponent form', 1e21, null, null, null],
    ['an unsafe JSON integer', 2 ** 53 + 2, '9007199254740994', null, 9007199254740994],
    ['surrounding space', ' 5', null, null, null],
    ['a plus sign', '+5', null, null, null],
    ['text after the digits', '5 USD', null, null, null],
    ['a bare point', '5.', null, null, null],
    ['infinity', Infinity, null, null, null],
    ['an object', { amount: '5' }, null, null, null],
    ['an empty text', '', null, null, null],
  ])('%s', (_name, value, decimal, units, positive) => {
    expect([readDecimal(value), readUnits(value), readPositiveNumber(value)]).toEqual([decimal, units, positive]);
    // A change of an amount reads as the amount does, and below zero too.
    const negative = typeof decimal === 'string' && /^-\d+$/.test(decimal) && typeof value === 'string';
    expect(readSignedUnits(value)).toBe(negative ? decimal : units);
  });
});
