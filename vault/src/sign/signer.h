// The Cosmos signer of the custody library: the two entry points behind
// Vault::sign and Vault::sign_for_simulate, and the checks its message
// builders share. Knows no Vault: it works on the account's key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/errors.h"
#include "vault/hash.h"
#include "vault/keys.h"
#include "vault/sign/cosmos_tx.h"

namespace vault::cosmos {

// Encoded TxRaw.
using TxBytes = std::vector<std::uint8_t>;

// TxRaw bytes of `intent` signed in direct mode by `key`, whose account id is
// `signer_id` (hash160 of its compressed public key) and whose address under
// `prefix` is the signer; `now_unix_ns` is the wall clock for the IBC time-out
// window. AddressEncoding when `prefix` is not lower-case letters and digits,
// TxBuild when any field, the fee, the granter or the chain id is refused or
// signing fails.
VaultResult<TxBytes> sign_transaction(const SigningKey& key, const AccountId& signer_id, const Intent& intent,
                                      std::string_view prefix, const ChainParams& params, std::uint64_t now_unix_ns);

// As sign_transaction, with a zero fee amount, no gas limit, no memo and no
// granter: the transaction a node simulates to estimate gas.
VaultResult<TxBytes> sign_for_simulation(const SigningKey& key, const AccountId& signer_id, const Intent& intent,
                                         std::string_view prefix, const SimParams& params, std::uint64_t now_unix_ns);

// The canonical lower-case form of a bech32 address of any letter-and-digit
// prefix and a 1 to 255-byte payload (letter case of the data taken from the
// first character, prefix case ignored); none when the text is not such an
// address, surrounding white space included.
std::optional<std::string> checked_address(std::string_view text);

// True when every character of `denom` is an ASCII letter, digit or "/" (so
// also for the empty text).
bool valid_denom(std::string_view denom) noexcept;

// True for 1 to 50 characters, each an ASCII letter, digit, ".", "_" or "-".
bool valid_chain_id(std::string_view chain_id) noexcept;

// The longest a Cosmos IBC transfer may be set to wait, in nanoseconds.
inline constexpr std::uint64_t kMaxIbcTimeoutAheadNs = 3'600'000'000'000ULL;

}  // namespace vault::cosmos
