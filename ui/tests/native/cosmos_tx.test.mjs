// Independent check of the custody library's Cosmos signer. The native tool
// named by MORV_COSMOS_TX_CASES signs a table of intents and prints, per case,
// the vault's key, the intent, the chain parameters and the TxRaw bytes. Here
// those bytes are decoded with the published protobuf types of cosmjs-types
// (and a plain wire reader for the maker's messages), every field is checked
// against the intent, the SignDoc is rebuilt and the signature verified with
// @noble/curves against the public key derived here from the vault's key.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';

import { secp256k1 } from '@noble/curves/secp256k1';
import { ripemd160 } from '@noble/hashes/legacy';
import { sha256 } from '@noble/hashes/sha2';
import { base64, bech32, hex } from '@scure/base';
import { HDKey } from '@scure/bip32';
import { mnemonicToSeedSync } from '@scure/bip39';
import { BinaryReader } from 'cosmjs-types/binary.js';
import { MsgSend } from 'cosmjs-types/cosmos/bank/v1beta1/tx.js';
import { PubKey } from 'cosmjs-types/cosmos/crypto/secp256k1/keys.js';
import { MsgWithdrawDelegatorReward } from 'cosmjs-types/cosmos/distribution/v1beta1/tx.js';
import { MsgDelegate } from 'cosmjs-types/cosmos/staking/v1beta1/tx.js';
import { SignMode } from 'cosmjs-types/cosmos/tx/signing/v1beta1/signing.js';
import { AuthInfo, SignDoc, TxBody, TxRaw } from 'cosmjs-types/cosmos/tx/v1beta1/tx.js';
import { MsgTransfer } from 'cosmjs-types/ibc/applications/transfer/v1/tx.js';

const tool = process.env.MORV_COSMOS_TX_CASES;
if (!tool) throw new Error('MORV_COSMOS_TX_CASES must name the native case tool');
const cases = execFileSync(tool, { encoding: 'utf8' })
  .split('\n')
  .filter((l) => l !== '')
  .map((l) => JSON.parse(l));

const utf8 = new TextDecoder('utf-8', { fatal: true });
const CURVE_N = secp256k1.CURVE.n;

// ---------------------------------------------------------------- helpers ----

// Fields of an encoded message in wire order: [number, value], value a
// string for length-delimited fields and a bigint for varints.
function wireFields(bytes) {
  const r = new BinaryReader(bytes);
  const out = [];
  while (r.pos < r.len) {
    const [no, wire] = r.tag();
    if (wire === 0) out.push([no, r.uint64()]);
    else if (wire === 2) out.push([no, utf8.decode(r.bytes())]);
    else throw new Error(`unexpected wire type ${wire} in field ${no}`);
  }
  return out;
}

// Asserts that the published encoder writes exactly these bytes back: field
// order, no default-valued field written, nothing unknown.
function reencodes(type, bytes) {
  const decoded = type.decode(bytes);
  assert.deepEqual(hex.encode(type.encode(decoded).finish()), hex.encode(bytes), `${type.typeUrl} re-encoding`);
  return decoded;
}

// The canonical lower-case form of a bech32 address (any case accepted).
function canonical(address) {
  const { prefix, words } = bech32.decode(address, false);
  return bech32.encode(prefix, words, false);
}

function privateKeyOf(vault) {
  if (vault.private_key) return hex.decode(vault.private_key);
  const root = HDKey.fromMasterSeed(mnemonicToSeedSync(vault.phrase));
  return root.derive(`m/44'/118'/${vault.index}'/0/0`).privateKey;
}

const nonEmpty = (fields) => fields.filter(([, v]) => v !== '' && v !== 0n);

// Expected content of each kind's messages: [typeUrl, check(valueBytes)].
function expectedMessages(intent, signer, now) {
  const coin = (denom, amount) => ({ denom, amount: BigInt(amount).toString() });
  switch (intent.kind) {
    case 'send':
      return [
        [
          '/cosmos.bank.v1beta1.MsgSend',
          (v) => {
            const m = reencodes(MsgSend, v);
            assert.equal(m.fromAddress, signer);
            assert.equal(m.toAddress, canonical(intent.to));
            assert.deepEqual(m.amount, [coin(intent.denom, intent.amount)]);
          },
        ],
      ];
    case 'delegate':
      return [
        [
          '/cosmos.staking.v1beta1.MsgDelegate',
          (v) => {
            const m = reencodes(MsgDelegate, v);
            assert.equal(m.delegatorAddress, signer);
            assert.equal(m.validatorAddress, canonical(intent.validator));
            assert.deepEqual(m.amount, coin(intent.denom, intent.amount));
          },
        ],
      ];
    case 'claim':
      return intent.validators.map((validator) => [
        '/cosmos.distribution.v1beta1.MsgWithdrawDelegatorReward',
        (v) => {
          const m = reencodes(MsgWithdrawDelegatorReward, v);
          assert.equal(m.delegatorAddress, signer);
          assert.equal(m.validatorAddress, canonical(validator));
        },
      ]);
    case 'ibctransfer':
      return [
        [
          '/ibc.applications.transfer.v1.MsgTransfer',
          (v) => {
            const m = MsgTransfer.decode(v);
            assert.equal(m.sourcePort, 'transfer');
            assert.equal(m.sourceChannel, intent.source_channel);
            assert.deepEqual(m.token, coin(intent.denom, intent.amount));
            assert.equal(m.sender, signer);
            assert.equal(m.receiver, intent.receiver);
            assert.equal(m.timeoutTimestamp, BigInt(intent.timeout_timestamp));
            assert.equal(m.memo, '');
            const timeout = BigInt(intent.timeout_timestamp);
            assert.ok(timeout > now && timeout <= now + 3_600_000_000_000n, 'time-out window');
            // No time-out height and no memo on the wire; fields in order.
            assert.deepEqual(
              wireFields(v).map(([no]) => no),
              intent.receiver === '' ? [1, 2, 3, 4, 7] : [1, 2, 3, 4, 5, 7],
            );
          },
        ],
      ];
    case 'icawithdrawreward':
      return [
        hand('/liquid.nativeyield.v1.MsgSendICAWithdrawReward', [
          [1, signer],
          [2, intent.controller_port],
          [3, intent.channel_id],
          [4, signer],
          [5, intent.host_account],
          [6, intent.validator],
          [7, intent.denom],
        ]),
      ];
    case 'venuejoin':
      return [
        hand(
          '/liquid.venue.v1.MsgVenueJoin',
          nonEmpty([
            [1, signer],
            [2, `icacontroller-${signer}`],
            [3, intent.channel_id],
            [4, intent.sender_ica],
            [5, BigInt(intent.pool_id)],
            [6, intent.token_in_denom],
            [7, intent.token_in_amount],
            [8, intent.share_out_min_amount],
          ]),
        ),
      ];
    case 'icasendhome':
      return [
        hand('/liquid.nativeyield.v1.MsgSendICASendHome', [
          [1, signer],
          [2, intent.controller_port],
          [3, intent.channel_id],
          [4, signer],
          [5, intent.host_account],
          [6, intent.denom],
          [7, BigInt(intent.gross_amount)],
        ]),
      ];
    case 'userswap': {
      const min = BigInt(intent.min_output);
      return [
        hand(
          '/morv.swap.v1.MsgSwapToBridge',
          nonEmpty([
            [1, signer],
            [2, BigInt(intent.source_amount).toString()],
            [3, intent.target_asset],
            [4, intent.recipient],
            [5, min === 0n ? '' : min.toString()],
          ]),
        ),
      ];
    }
    case 'claimyield':
      return [hand('/morv.distributor.v1.MsgClaimRewards', [[1, signer], ...intent.denoms.map((d) => [2, d])])];
    default:
      throw new Error(`no expectation for kind ${intent.kind}`);
  }
}

function hand(typeUrl, fields) {
  return [typeUrl, (v) => assert.deepEqual(wireFields(v), fields)];
}

// ------------------------------------------------------------------ cases ----

test('the tool signs every intent kind and the extra cases', () => {
  const kinds = new Set(cases.map((c) => c.intent.kind));
  for (const kind of [
    'send',
    'delegate',
    'claim',
    'claimyield',
    'ibctransfer',
    'userswap',
    'icawithdrawreward',
    'icasendhome',
    'venuejoin',
  ]) {
    assert.ok(kinds.has(kind), `a case of kind ${kind}`);
  }
  assert.ok(
    cases.some((c) => c.params?.fee_granter),
    'a fee granter case',
  );
  assert.ok(
    cases.some((c) => c.intent.kind === 'claim' && c.intent.validators.length === 0),
    'an empty claim',
  );
  assert.ok(
    cases.some((c) => c.intent.to && c.intent.to === c.intent.to.toUpperCase()),
    'an upper-case address',
  );
  assert.ok(
    cases.some((c) => c.simulate),
    'a simulation',
  );
});

for (const c of cases) {
  test(c.name, () => {
    const privateKey = privateKeyOf(c.vault);
    const publicKey = secp256k1.getPublicKey(privateKey, true);
    const signer = bech32.encode(c.prefix, bech32.toWords(ripemd160(sha256(publicKey))));
    const now = BigInt(c.now_unix_ns);
    const sim = c.simulate !== undefined;
    const p = sim ? { ...c.simulate, fee_amount: '0', gas_limit: '0', memo: '', fee_granter: null } : c.params;

    // TxRaw: body, auth info, one 64-byte signature.
    const txBytes = base64.decode(c.tx);
    const raw = reencodes(TxRaw, txBytes);
    assert.equal(raw.signatures.length, 1);
    assert.equal(raw.signatures[0].length, 64);

    // TxBody: the intent's messages in order, the memo, nothing else.
    const body = reencodes(TxBody, raw.bodyBytes);
    const want = expectedMessages(c.intent, signer, now);
    assert.deepEqual(
      body.messages.map((m) => m.typeUrl),
      want.map(([url]) => url),
    );
    body.messages.forEach((m, i) => want[i][1](m.value));
    assert.equal(body.memo, p.memo);
    assert.equal(body.timeoutHeight, 0n);
    assert.equal(body.extensionOptions.length + body.nonCriticalExtensionOptions.length, 0);

    // AuthInfo: one signer in direct mode with the account's key, the fee.
    const auth = reencodes(AuthInfo, raw.authInfoBytes);
    assert.equal(auth.signerInfos.length, 1);
    const [info] = auth.signerInfos;
    assert.equal(info.publicKey.typeUrl, '/cosmos.crypto.secp256k1.PubKey');
    assert.equal(hex.encode(reencodes(PubKey, info.publicKey.value).key), hex.encode(publicKey));
    assert.equal(info.modeInfo.single.mode, SignMode.SIGN_MODE_DIRECT);
    assert.equal(info.modeInfo.multi, undefined);
    assert.equal(info.sequence, BigInt(p.sequence));
    assert.deepEqual(auth.fee.amount, [{ denom: p.fee_denom, amount: BigInt(p.fee_amount).toString() }]);
    assert.equal(auth.fee.gasLimit, BigInt(p.gas_limit));
    assert.equal(auth.fee.payer, '');
    assert.equal(auth.fee.granter, p.fee_granter ? canonical(p.fee_granter) : '');
    assert.equal(auth.tip, undefined);

    // The signed document, rebuilt here; the low-S signature over its SHA-256.
    const doc = SignDoc.encode(
      SignDoc.fromPartial({
        bodyBytes: raw.bodyBytes,
        authInfoBytes: raw.authInfoBytes,
        chainId: p.chain_id,
        accountNumber: BigInt(p.account_number),
      }),
    ).finish();
    const signature = raw.signatures[0];
    assert.ok(secp256k1.verify(signature, sha256(doc), publicKey, { lowS: true }), 'signature verifies');
    const s = BigInt(`0x${hex.encode(signature.subarray(32))}`);
    assert.ok(s <= CURVE_N / 2n, 'low S');
  });
}
