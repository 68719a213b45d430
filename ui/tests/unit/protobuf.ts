// A minimal protobuf writer for test fixtures, independent of the reader
// under test.
import { base64 } from '@scure/base';

export function varint(n: number): number[] {
  const out: number[] = [];
  let v = n;
  while (v >= 0x80) {
    out.push((v % 0x80) | 0x80);
    v = Math.floor(v / 0x80);
  }
  out.push(v);
  return out;
}

const key = (field: number, wire: number) => varint(field * 8 + wire);

/** A length-delimited field holding text or bytes. */
export function ld(field: number, content: string | number[]): number[] {
  const bytes = typeof content === 'string' ? [...new TextEncoder().encode(content)] : content;
  return [...key(field, 2), ...varint(bytes.length), ...bytes];
}

/** A varint field. */
export const vint = (field: number, value: number): number[] => [...key(field, 0), ...varint(value)];

/** Standard Base64 of the bytes. */
export const b64 = (bytes: number[] | Uint8Array): string => base64.encode(Uint8Array.from(bytes));

/** An ABCI query reply carrying the bytes. */
export const abciReply = (bytes: number[], code?: number) => ({
  jsonrpc: '2.0',
  id: -1,
  result: { response: { ...(code === undefined ? {} : { code }), log: '', value: b64(bytes) } },
});
