// Reads a broadcast transaction with the published protobuf types of
// cosmjs-types and checks its signature with @noble/curves, for the window's
// end-to-end tests: the native side is not asked anything. A bank send is
// decoded by its type; any other message is given as its wire fields.
//
//   node decode_send_tx.mjs <tx_bytes base64> <chain id> <account number> <prefix>
//
// Prints one JSON object: the send, memo, fee, gas, sequence, sign mode, the
// address of the signer's public key under the prefix, and whether the
// signature verifies over the SignDoc rebuilt here from that chain id and
// account number.
import { secp256k1 } from '@noble/curves/secp256k1';
import { ripemd160 } from '@noble/hashes/legacy';
import { sha256 } from '@noble/hashes/sha2';
import { base64, bech32 } from '@scure/base';
import { BinaryReader } from 'cosmjs-types/binary.js';
import { MsgSend } from 'cosmjs-types/cosmos/bank/v1beta1/tx.js';
import { PubKey } from 'cosmjs-types/cosmos/crypto/secp256k1/keys.js';
import { AuthInfo, SignDoc, TxBody, TxRaw } from 'cosmjs-types/cosmos/tx/v1beta1/tx.js';

const [txBase64, chainId, accountNumber, prefix] = process.argv.slice(2);
if (!prefix) throw new Error('usage: decode_send_tx.mjs <tx base64> <chain id> <account number> <prefix>');

// [number, value] in wire order: text for length-delimited fields, decimal
// text for varints.
function wireFields(bytes) {
  const r = new BinaryReader(bytes);
  const out = [];
  while (r.pos < r.len) {
    const [no, wire] = r.tag();
    if (wire === 0) out.push([no, r.uint64().toString()]);
    else if (wire === 2) out.push([no, new TextDecoder().decode(r.bytes())]);
    else throw new Error(`unexpected wire type ${wire} in field ${no}`);
  }
  return out;
}

const raw = TxRaw.decode(base64.decode(txBase64));
const body = TxBody.decode(raw.bodyBytes);
const auth = AuthInfo.decode(raw.authInfoBytes);
const messages = body.messages.map((m) => {
  if (m.typeUrl !== '/cosmos.bank.v1beta1.MsgSend') return { typeUrl: m.typeUrl, fields: wireFields(m.value) };
  const send = MsgSend.decode(m.value);
  return { typeUrl: m.typeUrl, from: send.fromAddress, to: send.toAddress, amount: send.amount };
});
const signers = auth.signerInfos.map((info) => {
  const key =
    info.publicKey?.typeUrl === '/cosmos.crypto.secp256k1.PubKey' ? PubKey.decode(info.publicKey.value).key : undefined;
  return {
    keyType: info.publicKey?.typeUrl ?? '',
    address: key ? bech32.encode(prefix, bech32.toWords(ripemd160(sha256(key)))) : '',
    sequence: String(info.sequence),
    mode: info.modeInfo?.single?.mode ?? -1,
    key,
  };
});
const doc = SignDoc.encode(
  SignDoc.fromPartial({
    bodyBytes: raw.bodyBytes,
    authInfoBytes: raw.authInfoBytes,
    chainId,
    accountNumber: BigInt(accountNumber),
  }),
).finish();
const key = signers[0]?.key;
const signature = raw.signatures[0];
const verifies = Boolean(
  key && signature?.length === 64 && secp256k1.verify(signature, sha256(doc), key, { lowS: true }),
);

process.stdout.write(
  JSON.stringify({
    messages,
    memo: body.memo,
    timeoutHeight: String(body.timeoutHeight),
    fee: auth.fee?.amount ?? [],
    gas: String(auth.fee?.gasLimit ?? ''),
    payer: auth.fee?.payer ?? '',
    granter: auth.fee?.granter ?? '',
    signers: signers.map(({ key: _key, ...rest }) => rest),
    signatures: raw.signatures.length,
    verifies,
  }) + '\n',
);
