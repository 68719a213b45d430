#include "lib/sweep/cosmos_sweep.h"

#include <utility>

#include "lib/cosmos/broadcast.h"
#include "lib/core/session.h"
#include "lib/core/signing.h"
#include "lib/sweep/own_accounts.h"
#include "lib/sweep/records.h"
#include "vault/accounts_ops.h"
#include "vault/sealed.h"
#include "vault/encoding.h"
#include "vault/hash.h"
#include "vault/keys.h"
#include "vault/vault.h"

namespace morv {
namespace {

namespace enc = vault::encoding;
namespace vc = vault::cosmos;

// The safe account's 20-byte id, or the command's refusal text.
Result<std::vector<std::uint8_t>> safe_account_id(const std::filesystem::path& vault_path) {
  const std::optional<vault::SafeAddress> safe = vault::get_safe_address(vault_path);
  if (!safe) return fail("no safe address is set");
  if (!safe->cosmos) return fail("no safe cosmos address is set");
  auto id = vault::account_id_from_bech32(*safe->cosmos);
  if (!id) return fail("the stored safe address is invalid");
  if (id->size() != 20) return fail("the stored safe address is not a standard account");
  return std::move(*id);
}

// The leg's checks, in order; the Send and its parameters when all pass, else
// the refusal text.
struct PreparedLeg {
  vc::Intent intent;
  vc::ChainParams params;
};

Result<PreparedLeg> prepare(const SweepLeg& leg, const std::string& to) {
  const std::optional<enc::u128> amount = enc::parse_u128(leg.amount);
  if (!amount) return fail(enc::invalid_amount_text(leg.amount));
  if (*amount == 0) return fail("nothing to sweep after the fee reserve");
  // An unreadable fee counts as the largest one, which the fee check refuses.
  const enc::u128 fee = enc::parse_u128(leg.fee_amount).value_or(~enc::u128{0});
  const std::optional<std::uint64_t> gas = enc::parse_u64(leg.gas_limit);
  if (!gas || *gas == 0 || *gas > kSweepGasLimitMax) return fail("gas limit out of range: " + leg.gas_limit);
  if (leg.fee_denom != leg.denom)
    return fail("sweep fee must be paid in the swept denom (fee in " + leg.fee_denom + ", sweeping " + leg.denom + ")");
  if (fee > *amount / 3)
    return fail("fee too high relative to the swept amount — refusing to burn the balance as fees");

  PreparedLeg p;
  p.intent.value = vc::Intent::Send{to, leg.denom, *amount};
  p.params.chain_id = leg.chain_id;
  p.params.account_number = enc::parse_u64(leg.account_number).value_or(0);
  p.params.sequence = enc::parse_u64(leg.sequence).value_or(0);
  p.params.fee_denom = leg.fee_denom;
  p.params.fee_amount = fee;
  p.params.gas_limit = *gas;
  return p;
}

// The account every leg is signed with: the one active when the sweep began.
// The legs carry its account numbers, sequences and amounts, so no other
// account may sign them.
struct SweepSigner {
  vault::AccountId id{};
  bool any_sent = false;  // an earlier leg reached a node
};

std::string account_changed_text(bool any_sent) {
  return any_sent ? "the active account changed during the sweep — this and the remaining legs were not sent; run "
                    "the sweep again"
                  : "the active account changed during the sweep — nothing was sent; run the sweep again";
}

SweepLegResult sweep_leg(CommandContext& ctx, const SweepLeg& leg, const std::vector<std::uint8_t>& safe_id,
                         SweepSigner& signer) {
  SweepLegResult out;
  out.prefix = leg.prefix;
  out.denom = leg.denom;
  auto refuse = [&](std::string text) {
    out.error = std::move(text);
    return std::move(out);
  };

  auto to = vault::address_from_id_bytes(safe_id, leg.prefix);
  if (!to) return refuse(std::string(to.error().text()));
  out.to = *to;
  Result<PreparedLeg> prepared = prepare(leg, out.to);
  if (!prepared) return refuse(prepared.error());

  using Tx = Result<std::vector<std::uint8_t>>;
  Tx tx = with_unlocked(ctx.state, [&](vault::Vault& v) -> Tx {
    auto id = v.account_id_bytes();
    if (!id) return fail(id.error());
    if (*id != signer.id) return fail(account_changed_text(signer.any_sent));
    auto signed_tx = v.sign(prepared->intent, leg.prefix, prepared->params, ctx.state.clock().unix_nanos());
    if (!signed_tx) return fail(signed_tx.error());
    return std::move(*signed_tx);
  });
  if (!tx) return refuse(tx.error());
  if (ctx.http == nullptr) return refuse("broadcast failed: no network client");

  const std::optional<vault::SecretBytes> token = ensure_eth_session(ctx.state, *ctx.http);
  signer.any_sent = true;
  const Result<BroadcastResult> result = broadcast(*ctx.http, ctx.state.clock(), leg.rest, *tx, token);
  if (!result) return refuse(result.error());
  if (!result->txhash.empty()) out.txhash = result->txhash;
  out.code = result->code;
  out.pending = result->pending;
  out.ok = result->code == 0 && !result->txhash.empty();
  if (result->code != 0) out.error = result->raw_log;
  return out;
}

}  // namespace

CommandResult emergency_sweep(CommandContext& ctx, Args& args) {
  const auto& legs = args.get<std::vector<SweepLeg>>(0);
  const auto& vault_path = ctx.state.vault_path();
  if (auto device = check_device(ctx.state, ViewOnly::sign); !device) return fail(device.error());
  // The lock refuses before the safe address is read; the active account's
  // own failure comes after it.
  std::optional<vault::VaultResult<vault::AccountId>> active;
  const Result<void> held = with_unlocked(ctx.state, [&](vault::Vault& v) -> Result<void> {
    active.emplace(v.account_id_bytes());
    return ok();
  });
  if (!held) return fail(held.error());
  const Result<std::vector<std::uint8_t>> safe_id = safe_account_id(vault_path);
  if (!safe_id) return fail(safe_id.error());
  if (!*active) return fail((*active).error());
  if (is_own_cosmos_id(vault_path, vault::to_hex(*safe_id), vault::to_hex(**active))) return fail(kSafeIsOwnAccount);
  SweepSigner signer{**active};

  // Strictly one leg after the other: the next starts once this one's
  // broadcast and polling are over.
  nlohmann::ordered_json results = nlohmann::ordered_json::array();
  for (const SweepLeg& leg : legs) results.push_back(write_record(sweep_leg(ctx, leg, *safe_id, signer)));
  return CommandResult::success(std::move(results));
}

}  // namespace morv
