// Decodes every EIP-1559 transaction the native signer writes (the program
// named by MORV_EIP1559_CASES prints them as JSON lines) with code that shares
// nothing with it: the fields, the empty access list, low S, the recovered
// sender against the account's key, and the hash.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';

import { Chain, Common, Hardfork } from '@ethereumjs/common';
import { RLP } from '@ethereumjs/rlp';
import { FeeMarketEIP1559Transaction } from '@ethereumjs/tx';
import { secp256k1 } from '@noble/curves/secp256k1';
import { keccak_256 } from '@noble/hashes/sha3';
import { bytesToHex, concatBytes, hexToBytes } from '@noble/hashes/utils';
import { mnemonicToSeedSync } from '@scure/bip39';
import { HDKey } from '@scure/bip32';

const hex = (bytes) => `0x${bytesToHex(bytes)}`;
const unhex = (text) => hexToBytes(text.slice(2));

// An RLP integer: big-endian without leading zeros, zero as the empty string.
function int(bytes) {
  assert.ok(bytes instanceof Uint8Array, 'an integer is a string item');
  assert.ok(bytes.length === 0 || bytes[0] !== 0, 'no leading zero byte');
  return bytes.length === 0 ? 0n : BigInt(hex(bytes));
}

function addressOf(uncompressedPublicKey) {
  return keccak_256(uncompressedPublicKey.subarray(1)).subarray(12);
}

function eip55(address) {
  const lower = bytesToHex(address);
  const h = bytesToHex(keccak_256(new TextEncoder().encode(lower)));
  return `0x${[...lower].map((c, i) => (parseInt(h[i], 16) >= 8 ? c.toUpperCase() : c)).join('')}`;
}

// What each vault must sign with, derived here from the phrase or the key.
function expectedKey(line) {
  if (line.vault === 'key') return unhex(line.key);
  const root = HDKey.fromMasterSeed(mnemonicToSeedSync(line.phrase));
  return root.derive(`m/44'/60'/${line.index}'/0/0`).privateKey;
}

// Refusals of the library's own policy, not faults of the encoding: the
// signer signs what it is given, and these lines are checked by the raw path.
const refusedByLibrary = {
  'tip above the fee cap': /maxFeePerGas cannot be less than maxPriorityFeePerGas/,
  'nonce 2^64-1': /nonce/,
};

const program = process.env.MORV_EIP1559_CASES;
const lines = program
  ? execFileSync(program, { encoding: 'utf8' })
      .trim()
      .split('\n')
      .map((l) => JSON.parse(l))
  : [];

test('the signing program ran', () => {
  assert.ok(program, 'MORV_EIP1559_CASES names the signing program');
  assert.ok(lines.length > 0);
});

test('the vaults sign with the keys their phrase or import gives', () => {
  const known = {
    'key/0': '0x2c7536E3605D9C16a7a3D7b1898e529396a65c23',
    'seed/0': '0x9858EfFD232B4033E47d90003D41EC34EcaEda94',
  };
  for (const line of lines) {
    const key = expectedKey(line);
    assert.equal(line.key, hex(key), `${line.vault}/${line.index}`);
    const address = eip55(addressOf(secp256k1.getPublicKey(key, false)));
    assert.equal(line.address, address, `${line.vault}/${line.index}`);
    const want = known[`${line.vault}/${line.index}`];
    if (want) assert.equal(address, want);
  }
});

for (const line of lines) {
  const name = `${line.case} (${line.vault} vault, account ${line.index})`;
  const { tx } = line;

  test(`raw decode: ${name}`, () => {
    const raw = unhex(line.raw);
    assert.equal(line.raw, line.raw.toLowerCase());
    assert.equal(raw[0], 0x02, 'type 2 envelope');
    const items = RLP.decode(raw.subarray(1));
    assert.equal(items.length, 12);
    const [chainId, nonce, tip, cap, gas, to, value, data, accessList, yParity, r, s] = items;
    assert.equal(int(chainId), BigInt(tx.chain_id));
    assert.equal(int(nonce), BigInt(tx.nonce));
    assert.equal(int(tip), BigInt(tx.max_priority_fee_per_gas));
    assert.equal(int(cap), BigInt(tx.max_fee_per_gas));
    assert.equal(int(gas), BigInt(tx.gas_limit));
    assert.equal(to.length === 0 ? null : hex(to), tx.to);
    if (tx.to !== null) assert.equal(to.length, 20);
    assert.equal(int(value), BigInt(tx.value));
    assert.equal(hex(data), tx.data);
    assert.deepEqual(accessList, []);
    assert.equal(hex(concatBytes(Uint8Array.of(2), RLP.encode(items))), line.raw, 'canonical');

    const parity = int(yParity);
    assert.ok(parity === 0n || parity === 1n);
    const sig = new secp256k1.Signature(int(r), int(s)).addRecoveryBit(Number(parity));
    assert.ok(sig.s <= secp256k1.CURVE.n / 2n, 'low S');
    const digest = keccak_256(concatBytes(Uint8Array.of(2), RLP.encode(items.slice(0, 9))));
    const sender = addressOf(sig.recoverPublicKey(digest).toRawBytes(false));
    assert.equal(eip55(sender), line.address);
    assert.equal(line.hash, hex(keccak_256(raw)));
  });

  test(`transaction library: ${name}`, () => {
    const common = Common.custom(
      { chainId: BigInt(tx.chain_id) },
      { baseChain: Chain.Mainnet, hardfork: Hardfork.London },
    );
    const parse = () => FeeMarketEIP1559Transaction.fromSerializedTx(unhex(line.raw), { common });
    const refusal = refusedByLibrary[line.case];
    if (refusal) {
      assert.throws(parse, refusal);
      return;
    }
    const decoded = parse();
    assert.equal(decoded.chainId, BigInt(tx.chain_id));
    assert.equal(decoded.nonce, BigInt(tx.nonce));
    assert.equal(decoded.maxPriorityFeePerGas, BigInt(tx.max_priority_fee_per_gas));
    assert.equal(decoded.maxFeePerGas, BigInt(tx.max_fee_per_gas));
    assert.equal(decoded.gasLimit, BigInt(tx.gas_limit));
    assert.equal(decoded.to === undefined ? null : decoded.to.toString(), tx.to);
    assert.equal(decoded.value, BigInt(tx.value));
    assert.equal(hex(decoded.data), tx.data);
    assert.deepEqual(decoded.accessList, []);
    assert.ok(decoded.verifySignature());
    assert.equal(decoded.getSenderAddress().toString(), line.address.toLowerCase());
    assert.equal(hex(decoded.hash()), line.hash);
  });
}
