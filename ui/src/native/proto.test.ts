import { describe, expect, it } from 'vitest';
import { firstStringField, readVarint32, scanProtoFields, stringField1Hex, walkProto } from './proto';
import { ld, vint } from '../../tests/unit/protobuf';

const u8 = (bytes: number[]) => Uint8Array.from(bytes);

describe('protobuf reading', () => {
  it.each<[string, number[], number, [number, number]]>([
    ['one byte', [0x08], 0, [8, 1]],
    ['two bytes', [0x96, 0x01], 0, [150, 2]],
    ['from an index', [0xff, 0xac, 0x02], 1, [300, 3]],
    ['the low 32 bits of five bytes', [0xff, 0xff, 0xff, 0xff, 0x7f], 0, [0xffffffff, 5]],
    ['no sixth byte even with the continuation bit set', [0x80, 0x80, 0x80, 0x80, 0x81, 0x01], 0, [0x10000000, 5]],
    ['the end of the bytes', [0x80, 0x80], 0, [0, 2]],
  ])('readVarint32: %s', (_name, bytes, index, want) => {
    expect(readVarint32(u8(bytes), index)).toEqual(want);
  });

  it('keeps the last occurrence of a field, skips fixed fields, bounds length-delimited ones', () => {
    const bytes = u8([...vint(1, 7), 0x15, 1, 2, 3, 4, 0x19, 1, 2, 3, 4, 5, 6, 7, 8, ...ld(4, 'ab'), ...vint(1, 9)]);
    const fields = scanProtoFields(bytes);
    expect(fields.get(1)).toMatchObject({ wire: 0, val: 9 });
    expect([fields.get(2)?.wire, fields.get(3)?.wire]).toEqual([5, 1]);
    const f4 = fields.get(4)!;
    expect([...bytes.subarray(f4.start, f4.end)]).toEqual([0x61, 0x62]);
  });

  it.each<[string, number[], number[]]>([
    ['a group wire type', [...vint(1, 1), 0x13, ...vint(2, 2)], [1]],
    ['a length running past the end', [...vint(1, 1), 0x12, 0x05, 0x61], [1]],
    ['a fixed field running past the end', [...vint(1, 1), 0x1d, 1, 2], [1]],
  ])('ends the walk at %s without recording it', (_name, bytes, want) => {
    const walk = walkProto(u8(bytes));
    expect(walk.fields.map((f) => f.field)).toEqual(want);
    expect(walk.stopped).toBe(true);
    expect([...scanProtoFields(u8(bytes)).keys()]).toEqual(want);
  });

  it.each<[string, number[], string | undefined]>([
    ['field 1 after others', [...vint(2, 5), ...ld(3, 'x'), ...ld(1, '1.25')], '1.25'],
    ['the first of two', [...ld(1, 'a'), ...ld(1, 'b')], 'a'],
    ['a varint field 1 only', vint(1, 3), undefined],
    ['a length cut short', [0x0a, 0x09, 0x31], undefined],
    ['an unknown wire type first', [0x0b, ...ld(1, 'a')], undefined],
    ['invalid UTF-8 replaced', [0x0a, 0x02, 0x31, 0xff], '1\ufffd'],
  ])('firstStringField: %s', (_name, bytes, want) => {
    expect(firstStringField(u8(bytes))).toBe(want);
  });

  it('writes a query whose field 1 is the text', () => {
    expect(stringField1Hex('uatom')).toBe('0a057561746f6d');
    const long = 'x'.repeat(130);
    expect(stringField1Hex(long)).toBe(`0a8201${'78'.repeat(130)}`);
  });
});
