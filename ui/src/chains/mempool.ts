// What waits in a Cosmos node's mempool: the transactions the node took but
// no block holds yet. A transaction there has not moved the account's
// sequence, so the sequence alone cannot say that a payment never went out.
import { sha256 } from '@noble/hashes/sha256';
import { base64ToBytes, bytesToHex } from '../native/encoding';
import { joinUrl } from '../native/http';
import { asObject } from '../native/json';
import { fieldText, walkProto, type ProtoField } from '../native/proto';

/** The most the node is asked for at once (its own upper limit). */
const LIMIT = 100;

/** Where each message kind the wallet signs names its sender. */
const SENDER_FIELD: Record<string, number> = {
  '/cosmos.bank.v1beta1.MsgSend': 1,
  '/ibc.applications.transfer.v1.MsgTransfer': 4,
  '/cosmos.staking.v1beta1.MsgDelegate': 1,
};

const lengthDelimited = (fields: ProtoField[], n: number) => fields.filter((f) => f.field === n && f.wire === 2);

/** The sender and sequence of a raw transaction, when it is one the wallet could have signed. */
export function txSignerAt(raw: Uint8Array): { sender: string; sequence: string } | undefined {
  const tx = walkProto(raw).fields;
  const [body] = lengthDelimited(tx, 1);
  const [auth] = lengthDelimited(tx, 2);
  if (!body || !auth) return undefined;
  const bodyBytes = raw.subarray(body.start, body.end);
  const [message] = lengthDelimited(walkProto(bodyBytes).fields, 1);
  if (!message) return undefined;
  const anyBytes = bodyBytes.subarray(message.start, message.end);
  const anyFields = walkProto(anyBytes).fields;
  const [typeUrl] = lengthDelimited(anyFields, 1);
  const [value] = lengthDelimited(anyFields, 2);
  const field = typeUrl ? SENDER_FIELD[fieldText(anyBytes, typeUrl)] : undefined;
  if (!field || !value) return undefined;
  const msg = anyBytes.subarray(value.start, value.end);
  const [sender] = lengthDelimited(walkProto(msg).fields, field);
  const authBytes = raw.subarray(auth.start, auth.end);
  const [signerInfo] = lengthDelimited(walkProto(authBytes).fields, 1);
  if (!sender || !signerInfo) return undefined;
  const seq = walkProto(authBytes.subarray(signerInfo.start, signerInfo.end)).fields.find(
    (f) => f.field === 3 && f.wire === 0,
  );
  return { sender: fieldText(msg, sender), sequence: String(seq?.val ?? 0) };
}

/** A transaction's hash as the chain writes it: upper-case hexadecimal SHA-256 of its bytes. */
export const txHashOf = (raw: Uint8Array): string => bytesToHex(sha256(raw)).toUpperCase();

/**
 * The hash of the transaction `sender` signed at `sequence` that waits in the
 * node's mempool, or nothing when none does. Throws when the mempool cannot
 * be read whole (no answer, or more waiting than one read returns), since
 * then nobody can say.
 */
export async function waitingTx(rpc: string, sender: string, sequence: string): Promise<string | undefined> {
  const res = await fetch(joinUrl(rpc, `unconfirmed_txs?limit=${LIMIT}`));
  if (!res.ok) throw new Error(`${res.status} ${res.statusText}`.trim());
  const result = asObject(asObject(await res.json())?.result);
  const txs = result?.txs;
  if (!Array.isArray(txs)) throw new Error('the node did not list its mempool');
  if (Number(result?.total ?? txs.length) > txs.length) throw new Error('the mempool holds more than one read returns');
  for (const t of txs) {
    if (typeof t !== 'string') continue;
    const raw = base64ToBytes(t);
    const at = txSignerAt(raw);
    if (at && at.sender === sender && at.sequence === sequence) return txHashOf(raw);
  }
  return undefined;
}
