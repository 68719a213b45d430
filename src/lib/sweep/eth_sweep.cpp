/*
 * Moves the active account's native balance to the stored safe address in one plain transfer.
 * Control runs from the device, safe-address and own-account checks through one reading of the
 * account at the node, 128-bit fee arithmetic and the range and contract-code checks to signing
 * and sending. The vault is entered twice, to learn the sender and later to sign, and both must
 * find the same account. Refusals that can name a value come back as a successful answer with
 * `error` set; failed checks, reads and signing end the command.
 */
#include "lib/sweep/eth_sweep.h"

#include <limits>

#include "lib/core/signing.h"
#include "lib/eth/node.h"
#include "lib/eth/rpc.h"
#include "lib/sweep/own_accounts.h"
#include "lib/sweep/records.h"
#include "vault/accounts_ops.h"
#include "vault/evm_tx.h"

namespace morv {
namespace {

namespace enc = vault::encoding;
using Json = nlohmann::json;

constexpr std::string_view kNothingToSweep = "nothing to sweep after the gas reserve";
constexpr std::string_view kOverCap = "balance/params exceed the single-tx sweep cap (~18.4 ETH) — sweep manually";
constexpr std::string_view kSafeIsContract =
    "the safe ETH address holds contract code — a plain transfer to it would fail on chain; nothing was sent";
// Ends the command as a failure, unlike the three texts above, which travel in the result's
// `error`.
constexpr std::string_view kAccountChanged =
    "the active account changed during the sweep — nothing was sent; run the sweep again";

constexpr u128 kU128Max = ~u128{0};
// The transaction's numbers are filled through 64-bit casts; as wei, 2^64 - 1 is the ~18.4 ETH
// named in the cap text.
constexpr u128 kU64Max = std::numeric_limits<std::uint64_t>::max();

// The command succeeds even when `error` is set, so the caller still learns the destination and
// value. Callers pass either a hash or an error, not both.
CommandResult result(const std::string& to, u128 value, std::optional<std::string> hash,
                     std::optional<std::string_view> error) {
  const EthSweepResult r{to, enc::decimal(value), std::move(hash),
                         error ? std::optional<std::string>(*error) : std::nullopt};
  return CommandResult::success(write_record(r));
}

// The active account's address as "0x" + lower-case hex, or why there is none.
Result<std::string> active_address(vault::Vault& v) {
  auto text = v.eth_address();
  if (!text) return fail(text.error());
  // Parsing and rewriting the text gives each address one spelling, so two readings can be
  // compared with a plain `!=`.
  auto bytes = parse_eth_addr20(*text);
  if (!bytes) return fail(bytes.error());
  return ok(eth_address_text(*bytes));
}

// 2 x base fee + tip, saturating at the 128-bit maximum.
u128 max_fee_of(u128 base_fee, u128 tip) {
  // A base fee of 10 gwei and a tip of 1 gwei give 21 gwei. Both limits are tested before the
  // arithmetic, because an unsigned overflow would wrap to a small fee.
  const u128 twice = base_fee > kU128Max / 2 ? kU128Max : base_fee * 2;
  return twice > kU128Max - tip ? kU128Max : twice + tip;
}

// The balance less the gas reserve; 0 when the reserve takes it all or
// cannot be expressed.
u128 value_after_reserve(u128 balance, u128 max_fee) {
  // Dividing first keeps the product below from wrapping. At 21 gwei the reserve is 441,000 gwei,
  // so 1 ETH leaves 0.999559 ETH, and a balance equal to the reserve leaves 0.
  if (max_fee > kU128Max / kSweepGasLimit) return 0;
  const u128 reserve = max_fee * kSweepGasLimit;
  return balance > reserve ? balance - reserve : 0;
}

}  // namespace

CommandResult emergency_sweep_eth(CommandContext& ctx, Args& args) {
  const auto& path = ctx.state.vault_path();
  if (auto device = check_device(ctx.state, ViewOnly::sign); !device) return fail(device.error());
  const std::optional<vault::SafeAddress> safe = vault::get_safe_address(path);
  if (!safe) return fail("no safe address is set");
  if (!safe->eth) return fail("no safe ETH address is set");
  auto safe_bytes = parse_eth_addr20(*safe->eth);
  if (!safe_bytes) return fail(safe_bytes.error());
  const std::string to = eth_address_text(*safe_bytes);

  auto from = with_unlocked(ctx.state, active_address);
  if (!from) return fail(from.error());
  if (is_own_eth_address(path, to, *from)) return fail(kSafeIsOwnAccount);

  const EthNode node = EthNode::open(ctx, args.get<std::optional<std::string>>(0));
  auto read = node.read_account(*from, false);
  if (!read) return fail(read.error());
  const EthAccountReading& r = *read;

  const u128 max_fee = max_fee_of(r.base_fee, r.tip);
  const u128 value = value_after_reserve(r.balance, max_fee);
  // Tested before the cap: a fee so large that its reserve exceeds the balance is reported as
  // nothing to sweep, not as over the cap.
  if (value == 0) return result(to, 0, std::nullopt, kNothingToSweep);
  // Makes the casts below lossless; a nonce of 2^64, for one, would be cast to 0.
  if (r.chain_id > kU64Max || r.nonce > kU64Max || r.tip > kU64Max || value > kU64Max || max_fee > kU64Max)
    return result(to, value, std::nullopt, kOverCap);

  // A plain transfer into a contract without a payable fallback reverts on
  // chain after the node has accepted it, so it is refused here.
  auto code = node.code(to);
  // An unreadable answer ends the command, since a contract at the safe address cannot then be
  // ruled out.
  if (!code) return fail(code.error());
  if (holds_code(*code)) return result(to, value, std::nullopt, kSafeIsContract);

  vault::evm::Eip1559Tx tx;
  tx.chain_id = static_cast<std::uint64_t>(r.chain_id);
  tx.nonce = static_cast<std::uint64_t>(r.nonce);
  tx.max_priority_fee_per_gas = static_cast<std::uint64_t>(r.tip);
  tx.max_fee_per_gas = static_cast<std::uint64_t>(max_fee);
  tx.gas_limit = kSweepGasLimit;
  tx.to = *safe_bytes;
  tx.value = static_cast<std::uint64_t>(value);

  // The nonce and balance are those of `from`: sign only with that account.
  auto signed_tx = with_unlocked(ctx.state, [&](vault::Vault& v) -> Result<vault::evm::SignedEthTx> {
    // The vault may have been locked or switched during the node calls. Comparing and signing
    // happen in the same callback, on the same vault.
    auto now = active_address(v);
    if (!now) return fail(now.error());
    if (*now != *from) return fail(kAccountChanged);
    auto s = v.sign_eth_eip1559(tx);
    if (!s) return fail(s.error());
    return std::move(*s);
  });
  if (!signed_tx) return fail(signed_tx.error());

  auto hash = node.send_raw(*signed_tx);
  // The value is known by now, so the node's refusal is returned beside it instead of ending the
  // command.
  if (!hash) return result(to, value, std::nullopt, hash.error());
  return result(to, value, *hash, std::nullopt);
}

}  // namespace morv
