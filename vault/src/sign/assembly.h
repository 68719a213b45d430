// The signer's two inner steps: the messages of an intent, and the signed
// envelope around them. Private to the signer (generated protobuf types).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "morv/wire/any.pb.h"
#include "sign/signer.h"
#include "vault/keys.h"

namespace vault::cosmos {

// The fee of a transaction: one coin and the gas limit; no granter when
// `granter` is empty (already checked).
struct Fee {
  std::string_view denom;
  u128 amount = 0;
  std::uint64_t gas_limit = 0;
  std::string granter;
};

// The messages of `intent` with `signer` as sender, delegator or signer, each
// packed with its type URL, in order; TxBuild when a field is refused.
VaultResult<std::vector<::morv::wire::Any>> build_messages(const Intent& intent, std::string_view signer,
                                                           std::uint64_t now_unix_ns);

// TxRaw bytes of `messages` under `fee`, signed by `key` in direct mode for
// `chain_id`, `account_number` and `sequence`; TxBuild when the chain id is
// refused or encoding or signing fails.
VaultResult<TxBytes> assemble_and_sign(const SigningKey& key, std::vector<::morv::wire::Any> messages, const Fee& fee,
                                       std::string_view chain_id, std::uint64_t account_number, std::uint64_t sequence,
                                       std::string_view memo);

}  // namespace vault::cosmos
