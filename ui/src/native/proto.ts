// Reading and writing the little protobuf the interface needs by hand: node
// query replies are walked field by field, and query requests are one
// string field.
import { bytesToHex, utf8Bytes, utf8Text } from './encoding';

/**
 * A base-128 varint at index: [value, next index]. At most 5 bytes are read,
 * only the low 32 bits are kept (unsigned), and reading stops at the end of
 * the bytes.
 */
export function readVarint32(bytes: Uint8Array, index: number): [number, number] {
  let value = 0;
  let i = index;
  for (let n = 0; n < 5 && i < bytes.length; n++) {
    const b = bytes[i++];
    value = (value | ((b & 0x7f) << (7 * n))) >>> 0;
    if (!(b & 0x80)) break;
  }
  return [value >>> 0, i];
}

export interface ProtoField {
  field: number;
  /** Wire type: 0 varint, 1 fixed 64-bit, 2 length-delimited, 5 fixed 32-bit. */
  wire: number;
  /** The field's bytes: the payload of a length-delimited field, the value bytes of the others. */
  start: number;
  end: number;
  /** A varint field's value; 0 for the others. */
  val: number;
}

export interface ProtoWalk {
  fields: ProtoField[];
  /** The walk ended early: an unknown wire type, or a field running past the end. */
  stopped: boolean;
}

/** Every field of a message in order, until the end or the first field that cannot be read. */
export function walkProto(bytes: Uint8Array): ProtoWalk {
  const fields: ProtoField[] = [];
  let pos = 0;
  while (pos < bytes.length) {
    const [key, afterKey] = readVarint32(bytes, pos);
    const field = key >>> 3;
    const wire = key & 7;
    let start = afterKey;
    let end: number;
    let val = 0;
    if (wire === 0) {
      [val, end] = readVarint32(bytes, afterKey);
    } else if (wire === 2) {
      const [length, payload] = readVarint32(bytes, afterKey);
      start = payload;
      end = payload + length;
    } else if (wire === 5 || wire === 1) {
      end = afterKey + (wire === 5 ? 4 : 8);
    } else {
      return { fields, stopped: true };
    }
    if (start > bytes.length || end > bytes.length || end <= pos) return { fields, stopped: true };
    fields.push({ field, wire, start, end, val });
    pos = end;
  }
  return { fields, stopped: false };
}

/** Field number to its last occurrence. */
export function scanProtoFields(bytes: Uint8Array): Map<number, Omit<ProtoField, 'field'>> {
  const map = new Map<number, Omit<ProtoField, 'field'>>();
  for (const { field, ...rest } of walkProto(bytes).fields) map.set(field, rest);
  return map;
}

/** The UTF-8 text of a length-delimited field. */
export const fieldText = (bytes: Uint8Array, f: Pick<ProtoField, 'start' | 'end'>): string =>
  utf8Text(bytes.subarray(f.start, f.end));

/** The first length-delimited field 1 as text, or undefined. */
export function firstStringField(bytes: Uint8Array): string | undefined {
  const f = walkProto(bytes).fields.find((x) => x.field === 1 && x.wire === 2);
  return f ? fieldText(bytes, f) : undefined;
}

function varintBytes(n: number): number[] {
  const out: number[] = [];
  let v = n >>> 0;
  while (v >= 0x80) {
    out.push((v & 0x7f) | 0x80);
    v >>>= 7;
  }
  out.push(v);
  return out;
}

/** A message whose field 1 is the text, as lower-case hexadecimal (the data of an ABCI query). */
export function stringField1Hex(text: string): string {
  const body = utf8Bytes(text);
  return bytesToHex(new Uint8Array([0x0a, ...varintBytes(body.length), ...body]));
}
