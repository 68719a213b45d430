import { describe, expect, it } from 'vitest';
import { asObject, asText, at } from './json';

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
});
