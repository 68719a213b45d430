// The Vault's operations on its active account: addresses, message
// signatures, the streaming requester key, and the Cosmos and EIP-1559
// signers. The active account's Cosmos and Ethereum keys are derived once
// and kept with the vault; the rest is derived from the secret anew. The work is done by the
// modules below, none of which includes vault.h.
#include "vault/vault.h"

#include "evm/eip1559.h"
#include "sign/signer.h"
#include "vault/evm.h"

namespace vault {

// Derives the account at `index` straight from the secret and leaves active_key_ alone, so asking
// for another account's address does not push out the active one's cached key.
VaultResult<std::string> Vault::address_at(std::uint32_t index, std::string_view prefix) const {
  VaultResult<AccountId> id = account_id_bytes_from_seed(secret, index);
  if (!id) return fail(id.error());
  return address_from_id_bytes(*id, prefix);
}

// Returns a pointer into active_key_ that holds only until the next rebuild, so callers use it at
// once and do not keep it. The entry counts as current while the active index and the secret's
// address and length all match; the secret's bytes are not compared.
VaultResult<const Vault::ActiveKey*> Vault::active_key() const {
  const bool current = active_key_ && active_key_->index == active_index && active_key_->secret_at == secret.data() &&
                       active_key_->secret_size == secret.size();
  if (!current) {
    // Emptied before deriving, so a failed derivation leaves no key of the former account behind
    // and the next call tries again.
    active_key_.reset();
    VaultResult<SigningKey> key = signing_key_from_seed(secret, active_index);
    if (!key) return fail(key.error());
    // The id is worked out first because the next statement moves the key away.
    const AccountId id = account_id_from_public_key(key->public_key());
    active_key_.emplace(ActiveKey{active_index, secret.data(), secret.size(), std::move(*key), id});
  }
  return &*active_key_;
}

VaultResult<std::string> Vault::address(std::string_view prefix) const {
  VaultResult<const ActiveKey*> k = active_key();
  if (!k) return fail(k.error());
  return address_from_id_bytes((*k)->id, prefix);
}

VaultResult<AccountId> Vault::account_id_bytes() const {
  VaultResult<const ActiveKey*> k = active_key();
  if (!k) return fail(k.error());
  return (*k)->id;
}

VaultResult<MessageSignature> Vault::sign_message(ByteView message) const {
  VaultResult<const ActiveKey*> k = active_key();
  if (!k) return fail(k.error());
  return sign_message_with((*k)->key, message);
}

// Takes no account index, so the streaming key stays the same whichever account is active.
Ed25519SigningKey Vault::streaming_signing_key() const { return streaming_key_from_secret(secret_view(secret)); }

std::string Vault::streaming_requester_public_key() const {
  Ed25519SigningKey key = streaming_signing_key();
  return to_hex(key.public_key());
}

VaultResult<std::string> Vault::eth_address() const { return evm::eth_address_from_seed(secret, active_index); }

// Follows the rules of active_key() in a cache of its own: each key is derived on its first use,
// and a failure of one leaves the other in place.
VaultResult<const Vault::ActiveEthKey*> Vault::active_eth_key() const {
  const bool current = active_eth_key_ && active_eth_key_->index == active_index &&
                       active_eth_key_->secret_at == secret.data() && active_eth_key_->secret_size == secret.size();
  if (!current) {
    active_eth_key_.reset();
    VaultResult<SigningKey> key = evm::eth_signing_key_from_seed(secret, active_index);
    if (!key) return fail(key.error());
    active_eth_key_.emplace(ActiveEthKey{active_index, secret.data(), secret.size(), std::move(*key)});
  }
  return &*active_eth_key_;
}

VaultResult<evm::SignedEthTx> Vault::sign_eth_eip1559(const evm::Eip1559Tx& tx) const {
  VaultResult<const ActiveEthKey*> k = active_eth_key();
  if (!k) return fail(k.error());
  return evm::sign_eip1559_with((*k)->key, tx);
}

// Key and id come from one cache entry, so the id handed over belongs to the signing key. The time
// is the caller's; no clock is read here.
VaultResult<std::vector<std::uint8_t>> Vault::sign(const cosmos::Intent& intent, std::string_view prefix,
                                                   const cosmos::ChainParams& params, std::uint64_t now_unix_ns) const {
  VaultResult<const ActiveKey*> k = active_key();
  if (!k) return fail(k.error());
  return cosmos::sign_transaction((*k)->key, (*k)->id, intent, prefix, params, now_unix_ns);
}

// Signs with the active account's real key, just as sign() does.
VaultResult<std::vector<std::uint8_t>> Vault::sign_for_simulate(const cosmos::Intent& intent, std::string_view prefix,
                                                                const cosmos::SimParams& params,
                                                                std::uint64_t now_unix_ns) const {
  VaultResult<const ActiveKey*> k = active_key();
  if (!k) return fail(k.error());
  return cosmos::sign_for_simulation((*k)->key, (*k)->id, intent, prefix, params, now_unix_ns);
}

}  // namespace vault
