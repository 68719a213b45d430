// The unlocked wallet: the one value holding the decrypted secret in memory.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/accounts.h"
#include "vault/errors.h"
#include "vault/evm_tx.h"
#include "vault/keys.h"
#include "vault/secret.h"
#include "vault/sign.h"
#include "vault/sign/cosmos_tx.h"

namespace vault {

// Made only by unlock; owned by one holder at a time; never copied, never
// written anywhere. Releasing it wipes the secret and the root key.
class Vault {
 public:
  Vault() = default;
  Vault(SecretBytes secret, std::uint32_t active_index, std::optional<std::array<std::uint8_t, 32>> vault_generation,
        std::optional<SecretArray<32>> streaming_root_key)
      : secret(std::move(secret)),
        active_index(active_index),
        vault_generation(vault_generation),
        streaming_root_key(std::move(streaming_root_key)) {}
  // A moved-from vault keeps no copy of the cached key.
  Vault(Vault&& o) noexcept
      : secret(std::move(o.secret)),
        active_index(o.active_index),
        vault_generation(o.vault_generation),
        streaming_root_key(std::move(o.streaming_root_key)),
        active_key_(std::move(o.active_key_)),
        active_eth_key_(std::move(o.active_eth_key_)) {
    o.active_key_.reset();
    o.active_eth_key_.reset();
  }
  Vault& operator=(Vault&& o) noexcept {
    secret = std::move(o.secret);
    active_index = o.active_index;
    vault_generation = o.vault_generation;
    streaming_root_key = std::move(o.streaming_root_key);
    active_key_ = std::move(o.active_key_);
    o.active_key_.reset();
    active_eth_key_ = std::move(o.active_eth_key_);
    o.active_eth_key_.reset();
    return *this;
  }
  Vault(const Vault&) = delete;
  Vault& operator=(const Vault&) = delete;

  // 64-byte BIP-39 seed, or a 32-byte imported secp256k1 private key.
  SecretBytes secret;
  std::uint32_t active_index = 0;
  std::optional<std::array<std::uint8_t, 32>> vault_generation;
  std::optional<SecretArray<32>> streaming_root_key;

  // True when the secret is an imported private key (told by length alone).
  bool is_private_key() const noexcept { return secret.size() == 32; }

  // Bech32 address of account `index` under `prefix`; KeyDerivation or
  // AddressEncoding.
  VaultResult<std::string> address_at(std::uint32_t index, std::string_view prefix) const;
  // address_at for the active account.
  VaultResult<std::string> address(std::string_view prefix) const;
  // The active account's 20-byte Cosmos account id; KeyDerivation.
  VaultResult<AccountId> account_id_bytes() const;
  // SHA-256 of `message` signed with the active account's Cosmos key (RFC 6979,
  // low S), with that key's compressed public key; KeyDerivation when the key
  // cannot be derived, TxBuild when signing fails.
  VaultResult<MessageSignature> sign_message(ByteView message) const;
  // The active account's EIP-55 Ethereum address; fails as eth_address_from_seed.
  VaultResult<std::string> eth_address() const;
  // Raw signed `tx` and its hash (active account's Ethereum key); KeyDerivation, or TxBuild.
  VaultResult<evm::SignedEthTx> sign_eth_eip1559(const evm::Eip1559Tx& tx) const;
  // Cosmos transaction signer (SIGN_MODE_DIRECT, the active account's key).
  // TxRaw bytes of `intent` under `params`; the signer is the active
  // account's address under `prefix`, and `now_unix_ns` (wall clock, 0 before
  // the epoch) bounds an IBC transfer's time-out. KeyDerivation,
  // AddressEncoding for a prefix that is not lower-case letters and digits, or
  // TxBuild when any field, the fee, the granter or the chain id is refused.
  VaultResult<std::vector<std::uint8_t>> sign(const cosmos::Intent& intent, std::string_view prefix,
                                              const cosmos::ChainParams& params, std::uint64_t now_unix_ns) const;
  // sign for gas estimation: fee amount 0, no gas limit, empty memo, no
  // granter; fails the same way.
  VaultResult<std::vector<std::uint8_t>> sign_for_simulate(const cosmos::Intent& intent, std::string_view prefix,
                                                           const cosmos::SimParams& params,
                                                           std::uint64_t now_unix_ns) const;

  // The Ed25519 streaming requester key of the secret (independent of the
  // active account); cannot fail.
  Ed25519SigningKey streaming_signing_key() const;
  // Its public key as 64 lower-case hex digits; cannot fail.
  std::string streaming_requester_public_key() const;

  // Records the next account (highest stored index + 1, 0 when none) in the
  // accounts file of `vault_path`, labelled with the trimmed `label` or
  // "Account N" when blank, visible, not made active; returns the new entry.
  // SingleKeyVault for an imported key (nothing written), KeyDerivation,
  // Store when the write fails. Defined with the account operations.
  VaultResult<AccountMeta> add_account(const std::filesystem::path& vault_path, std::string_view label) const;

 private:
  // The active account's Cosmos key with its account id, derived on first use
  // and kept until the vault is released (wiped with it) or another account
  // or secret is set: each signature would otherwise pay a point
  // multiplication again (and a seed vault its BIP-32 path). The const
  // operations fill it, so a vault shared between threads is used under one
  // lock, as the wallet holds it.
  struct ActiveKey {
    std::uint32_t index;
    const std::uint8_t* secret_at;
    std::size_t secret_size;
    SigningKey key;
    AccountId id;
  };
  mutable std::optional<ActiveKey> active_key_;
  // The cached key of the active account; KeyDerivation.
  VaultResult<const ActiveKey*> active_key() const;
  // The active account's key on the Ethereum path, kept in the same way for
  // the EIP-1559 signer.
  struct ActiveEthKey {
    std::uint32_t index;
    const std::uint8_t* secret_at;
    std::size_t secret_size;
    SigningKey key;
  };
  mutable std::optional<ActiveEthKey> active_eth_key_;
  VaultResult<const ActiveEthKey*> active_eth_key() const;
};

}  // namespace vault
