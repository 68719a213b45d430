// EIP-1559 (type 2) transactions signed with the active account's Ethereum key.
#include "evm/eip1559.h"

#include <cstring>

#include "vault/keccak.h"

namespace vault::detail {
// The key comes as a bare pointer with no length, so the caller must point it at a complete
// secp256k1 scalar of 32 bytes. An empty result is turned into TxBuild by sign_with_scalar.
std::optional<EcdsaSignature> sign_digest_with(const std::uint8_t* key, const Digest32& digest);
}  // namespace vault::detail

namespace vault::evm {
namespace {

constexpr std::uint8_t kTxType = 0x02;

// The secp256k1 group order n and floor(n / 2), big-endian.
constexpr std::uint8_t kOrder[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                     0xff, 0xff, 0xff, 0xff, 0xfe, 0xba, 0xae, 0xdc, 0xe6, 0xaf, 0x48,
                                     0xa0, 0x3b, 0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41};
constexpr std::uint8_t kHalfOrder[32] = {0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                         0xff, 0xff, 0xff, 0xff, 0xff, 0x5d, 0x57, 0x6e, 0x73, 0x57, 0xa4,
                                         0x50, 0x1d, 0xdf, 0xe9, 0x2f, 0x46, 0x68, 0x1b, 0x20, 0xa0};

// 0x02 || RLP list of `items`.
rlp::Bytes typed_envelope(const rlp::Bytes& items) {
  // The type byte stands before the list and is not counted in its length. The digest and the
  // signed envelope both pass through here, so they share the same prefix.
  rlp::Bytes out{kTxType};
  rlp::append_list(out, items);
  return out;
}

std::string hex0x(ByteView bytes) { return "0x" + to_hex(bytes); }

VaultResult<SignedEthTx> sign_with_scalar(const std::uint8_t* key, const Eip1559Tx& tx) {
  const Failure<VaultError> tx_build = fail(VaultError(VaultError::Kind::TxBuild));
  std::optional<EcdsaSignature> sig = detail::sign_digest_with(key, eip1559_sighash(tx));
  if (!sig) return tx_build;
  // This has to run before r, s and the parity are read below, because it may rewrite the second
  // half of compact and flip the id.
  enforce_low_s(sig->compact, sig->recovery_id);
  if (sig->recovery_id < 0 || sig->recovery_id > 3) return tx_build;

  std::array<std::uint8_t, 32> r{};
  std::array<std::uint8_t, 32> s{};
  std::memcpy(r.data(), sig->compact.data(), 32);
  std::memcpy(s.data(), sig->compact.data() + 32, 32);
  rlp::Bytes envelope = encode_signed(tx, r, s, (sig->recovery_id & 1) != 0);
  // The transaction hash is taken over the envelope's raw bytes, type byte included, and not over
  // the hex text.
  return SignedEthTx{hex0x(envelope), hex0x(keccak256(envelope))};
}

}  // namespace

void append_tx_fields(rlp::Bytes& items, const Eip1559Tx& tx) {
  rlp::append_uint(items, tx.chain_id);
  rlp::append_uint(items, tx.nonce);
  rlp::append_uint(items, tx.max_priority_fee_per_gas);
  rlp::append_uint(items, tx.max_fee_per_gas);
  rlp::append_uint(items, tx.gas_limit);
  if (tx.to) {
    rlp::append_string(items, *tx.to);
  } else {
    // A missing recipient still fills its slot, as 0x80, so that value and data keep their
    // positions in the list.
    rlp::append_string(items, {});
  }
  rlp::append_uint(items, tx.value);
  rlp::append_string(items, tx.data);
  rlp::append_list(items, {});  // access list
}

Digest32 eip1559_sighash(const Eip1559Tx& tx) {
  rlp::Bytes items;
  append_tx_fields(items, tx);
  return keccak256(typed_envelope(items));
}

rlp::Bytes minimal_be(const std::array<std::uint8_t, 32>& be) {
  // RLP integers may not start with a zero byte, so an r of 00 2a ... goes out as 31 bytes.
  std::size_t first = 0;
  while (first < be.size() && be[first] == 0) ++first;
  return rlp::Bytes(be.begin() + static_cast<std::ptrdiff_t>(first), be.end());
}

rlp::Bytes encode_signed(const Eip1559Tx& tx, const std::array<std::uint8_t, 32>& r,
                         const std::array<std::uint8_t, 32>& s, bool y_parity) {
  rlp::Bytes items;
  append_tx_fields(items, tx);
  rlp::append_uint(items, y_parity ? 1 : 0);
  rlp::append_string(items, minimal_be(r));
  rlp::append_string(items, minimal_be(s));
  return typed_envelope(items);
}

bool enforce_low_s(std::array<std::uint8_t, 64>& rs, int& recovery_id) noexcept {
  std::uint8_t* s = rs.data() + 32;
  // Both numbers are big-endian and equally long, so memcmp orders them by value. An s equal to
  // n/2 counts as low.
  if (std::memcmp(s, kHalfOrder, 32) <= 0) return false;
  int borrow = 0;
  // Subtracts from the last byte upwards: 0x41 - 0x42 gives -1, stored as 0xff with a borrow of 1
  // for the next byte. The result is n - s as long as s is below n.
  for (int i = 31; i >= 0; --i) {
    int d = kOrder[i] - s[i] - borrow;
    borrow = d < 0 ? 1 : 0;
    s[i] = static_cast<std::uint8_t>(d + 256 * borrow);
  }
  // Negating s matches a nonce point with the opposite y, so without this flip recovery would
  // yield a different public key.
  recovery_id ^= 1;
  return true;
}

VaultResult<SignedEthTx> sign_eip1559_with(const SigningKey& key, const Eip1559Tx& tx) {
  return sign_with_scalar(key.secret().data(), tx);
}

}  // namespace vault::evm
