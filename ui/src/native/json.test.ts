import { describe, expect, it } from 'vitest';
import { asObject, asText, at, readList, readRecord } from './json';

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
      a: '5', b: undefined, c: false, d: undefined, e: ['x', '2', ''], f: undefined,
    });
    expect(readRecord({ a: { x: 1 }, b: '', c: true, d: 1.5, e: 'x', f: [] }, schema)).toEqual({
      a: '', b: '', c: true, d: 1.5, e: [], f: [],
    });
    expect(readRecord('not an object', { a: 'text' })).toEqual({ a: '' });
    expect(readList([{ a: 'x' }, null], { a: 'text' })).toEqual([{ a: 'x' }, { a: '' }]);
    expect(readList({ a: 'x' }, { a: 'text' })).toEqual([]);
  });
});
