// The pieces of the EIP-1559 signer, open to the library's tests.
#pragma once

#include <array>
#include <cstdint>

#include "evm/rlp.h"
#include "vault/errors.h"
#include "vault/evm_tx.h"
#include "vault/keys.h"

namespace vault::evm {

// Appends the nine unsigned items to a list being built: chain id, nonce, tip,
// fee cap, gas limit, recipient (empty string for contract creation), value,
// data and the empty access list.
void append_tx_fields(rlp::Bytes& items, const Eip1559Tx& tx);

// Keccak-256 of 0x02 || RLP of the nine unsigned items: the digest signed.
Digest32 eip1559_sighash(const Eip1559Tx& tx);

// The signed envelope: 0x02 || RLP of the nine items, the y-parity bit, r and s.
rlp::Bytes encode_signed(const Eip1559Tx& tx, const std::array<std::uint8_t, 32>& r,
                         const std::array<std::uint8_t, 32>& s, bool y_parity);

// The 32 big-endian bytes with leading zeros removed (empty when all zero).
rlp::Bytes minimal_be(const std::array<std::uint8_t, 32>& be);

// Puts r || s into low-S form: when s is above n/2 it becomes n - s and the
// recovery id's parity bit flips. Returns whether it changed anything.
bool enforce_low_s(std::array<std::uint8_t, 64>& rs, int& recovery_id) noexcept;

// Signs `tx` with `key`; TxBuild when the signature or its recovery id cannot
// be produced.
VaultResult<SignedEthTx> sign_eip1559_with(const SigningKey& key, const Eip1559Tx& tx);

// The private scalar of account `index` on the Ethereum path (or the imported
// key for index 0), checked to be a valid key; fails as
// eth_signing_key_from_seed. Signing needs no more, so no public key is made.
VaultResult<SecretArray<32>> eth_secret_from_seed(ByteView secret, std::uint32_t index);

}  // namespace vault::evm
