// Account, address and safe-address commands.
//
// The account list, selection, labels and hiding act on the plain accounts
// file and work while locked; adding an account, the unlocked address and
// the streaming requester key need the held wallet.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lib/accounts/commands.h"
#include "lib/accounts/records.h"
#include "lib/core/ascii.h"
#include "lib/core/result_text.h"
#include "lib/core/signing.h"
#include "vault/accounts_ops.h"
#include "vault/encoding.h"
#include "vault/evm.h"
#include "vault/keys.h"
#include "vault/sealed.h"

namespace morv {
namespace {

using Json = nlohmann::ordered_json;

// The AccountView of one entry.
Json account_view(const vault::AccountMeta& a, std::string morv_address, bool active) {
  return write_record(AccountView{a.index, a.label, std::move(morv_address), a.eth_addr, active, a.hidden});
}

// The "morv" address of a stored id; "" when the id is not hex or cannot be
// encoded.
std::string morv_address_of(std::string_view hex) {
  const auto id = vault::encoding::hex_decode(hex);
  if (!id) return "";
  auto address = vault::address_from_id_bytes(*id, vault::kCorePrefix);
  return address ? std::move(*address) : std::string();
}

// The AccountViews of the list as their JSON text, byte for byte what
// result_text writes of the same views: at 10,000 accounts building the tree
// of them first cost more than reading the file.
std::string account_views_text(std::uint32_t active, std::span<const vault::AccountMeta> accounts) {
  std::string out;
  out.reserve(2 + accounts.size() * 200);
  out += '[';
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const vault::AccountMeta& a = accounts[i];
    out += i == 0 ? "{\"index\":" : ",{\"index\":";
    out += std::to_string(a.index);
    out += ",\"label\":";
    append_json_text(out, a.label);
    out += ",\"morv_address\":";
    append_json_text(out, morv_address_of(a.cosmos_id_hex));
    out += ",\"eth_address\":";
    if (a.eth_addr)
      append_json_text(out, *a.eth_addr);
    else
      out += "null";
    out += a.index == active ? ",\"active\":true" : ",\"active\":false";
    out += a.hidden ? ",\"hidden\":true}" : ",\"hidden\":false}";
  }
  out += ']';
  return out;
}

// The part of a list of `n` accounts that accounts_list answers, as its
// first position and its length: the whole list; from `from` on, `size` of
// them at most; or, given a size alone, `size` of them around the active
// one (at `active_at`, none: the start), which sits in their middle where
// the list allows.
std::pair<std::size_t, std::size_t> listed_part(std::size_t n, std::optional<std::uint64_t> from,
                                                std::optional<std::uint64_t> size,
                                                std::optional<std::size_t> active_at) {
  if (!size) {
    const std::size_t start = static_cast<std::size_t>(std::min<std::uint64_t>(from.value_or(0), n));
    return {start, n - start};
  }
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(*size, n));
  if (from) {
    const std::size_t start = static_cast<std::size_t>(std::min<std::uint64_t>(*from, n));
    return {start, std::min(count, n - start)};
  }
  const std::size_t at = active_at.value_or(0);
  const std::size_t start = std::min(at - std::min(at, count / 2), n - count);
  return {start, count};
}

// The page asks for the accounts it shows: at 10,000 accounts the whole
// list is 1.9 MB of answer, which holds the main loop for longer than a
// frame while the view takes it in.
CommandResult accounts_list(CommandContext& ctx, Args& args) {
  const auto& from = args.get<std::optional<std::uint64_t>>(0);
  const auto& size = args.get<std::optional<std::uint64_t>>(1);
  const auto listed = vault::list_accounts_shared(ctx.state.vault_path());
  if (!listed) return CommandResult::json_text("[]");
  const std::vector<vault::AccountMeta>& all = *listed->accounts;
  std::optional<std::size_t> active_at;
  for (std::size_t i = 0; i < all.size() && !active_at; ++i)
    if (all[i].index == listed->active) active_at = i;
  const auto [start, count] = listed_part(all.size(), from, size, active_at);
  return CommandResult::json_text(account_views_text(listed->active, std::span(all).subspan(start, count)));
}

constexpr std::string_view kNewAccountIsSafe =
    "the next account's address is the stored safe address — set another safe address before adding an account";

// Whether the account add_account would record next (highest listed index
// + 1, else 0) has the stored safe address on either chain. A sweep must
// never pay one of the vault's own accounts, so such an account is not added.
bool next_account_is_safe(const vault::Vault& v, const std::filesystem::path& path) {
  const std::optional<vault::SafeAddress> safe = vault::get_safe_address(path);
  if (!safe || (!safe->cosmos && !safe->eth)) return false;
  std::uint32_t next = 0;
  if (const auto listed = vault::list_accounts(path)) {
    for (const auto& a : listed->second) next = std::max(next, a.index + 1);
  }
  if (safe->cosmos) {
    const auto safe_id = vault::account_id_from_bech32(*safe->cosmos);
    const auto id = vault::account_id_bytes_from_seed(vault::secret_view(v.secret), next);
    if (safe_id && id && std::equal(safe_id->begin(), safe_id->end(), id->begin(), id->end())) return true;
  }
  if (safe->eth) {
    const auto eth = vault::evm::eth_address_from_seed(v.secret, next);
    if (eth && equal_ignoring_ascii_case(*eth, *safe->eth)) return true;
  }
  return false;
}

CommandResult account_add(CommandContext& ctx, Args& args) {
  const auto& path = ctx.state.vault_path();
  const std::string& label = args.str(0);
  // The device check comes before the lock check. The wallet lock is held
  // across the accounts write and the derivation, so no signing command uses
  // the wallet in between.
  return sign_unlocked(ctx.state, ViewOnly::add_account, [&](vault::Vault& v) -> CommandResult {
    if (!v.is_private_key() && next_account_is_safe(v, path)) return fail(kNewAccountIsSafe);
    auto added = v.add_account(path, label);
    if (!added) return fail(added.error());
    auto address = v.address_at(added->index, vault::kCorePrefix);
    if (!address) return fail(address.error());  // the account stays recorded
    return CommandResult::success(account_view(*added, *address, false));
  });
}

// Runs off the main loop (the accounts file of 10,000 accounts is megabytes,
// and its write waits for the disk), queued so switches land in call order.
// The held wallet's active index, the lock counter and the Ethereum session
// change on the main thread once the file holds the new index, as an unlock
// or a sign-in there reads them: an unlock that read the old index has
// stored its wallet by then and gets the new one set.
CommandResult account_select(CommandContext& ctx, Args& args) {
  const std::uint32_t index = args.get<std::uint32_t>(0);
  if (auto r = vault::set_active_account(ctx.state.vault_path(), index); !r) return fail(r.error());
  CommandResult done = CommandResult::success(nullptr);
  done.then_on_main = [&state = ctx.state, index] {
    state.with_vault([&](vault::Vault* v) {
      if (v != nullptr) v->active_index = index;
    });
    // No Ethereum session of the previous account survives the switch.
    state.raise_epoch_and_clear_session();
  };
  return done;
}

CommandResult account_set_label(CommandContext& ctx, Args& args) {
  const std::uint32_t index = args.get<std::uint32_t>(0);
  return CommandResult::null_or_error(vault::set_account_label(ctx.state.vault_path(), index, args.str(1)));
}

CommandResult account_retire(CommandContext& ctx, Args& args) {
  const std::uint32_t index = args.get<std::uint32_t>(0);
  return CommandResult::null_or_error(vault::set_account_hidden(ctx.state.vault_path(), index, args.get<bool>(1)));
}

CommandResult account_address(CommandContext& ctx, Args& args) {
  const std::string& prefix = args.str(0);
  return with_unlocked(ctx.state, [&](vault::Vault& v) -> CommandResult {
    auto address = v.address(prefix);
    if (!address) return fail(address.error());
    return CommandResult::success(*address);
  });
}

CommandResult view_address(CommandContext& ctx, Args& args) {
  auto address = vault::view_address(ctx.state.vault_path(), args.str(0));
  if (!address) return fail(address.error());
  return CommandResult::success(*address);
}

CommandResult get_safe_address(CommandContext& ctx, Args&) {
  const auto safe = vault::get_safe_address(ctx.state.vault_path());
  SafeAddressView view;
  if (safe) view = {safe->cosmos, safe->eth};
  return CommandResult::success(write_record(view));
}

CommandResult set_safe_address(CommandContext& ctx, Args& args) {
  SetSafeRequest& req = args.get<SetSafeRequest>(0);
  const auto r = vault::set_safe_address(req.password.view(), ctx.state.vault_path(), req.cosmos, req.eth);
  req.password.clear();
  return CommandResult::null_or_error(r);
}

CommandResult streaming_requester_public_key(CommandContext& ctx, Args&) {
  return with_unlocked(ctx.state, [&](vault::Vault& v) -> CommandResult {
    return CommandResult::success(v.streaming_requester_public_key());
  });
}

}  // namespace

void add_account_commands(std::vector<CommandSpec>& t) {
  // Reads and re-encodes the whole accounts file: off the main loop.
  t.push_back({"accounts_list",
               {arg::optional_u64("from"), arg::optional_u64("size")},
               Input::state,
               "array of AccountView",
               Mode::task,
               true,
               &accounts_list});
  t.push_back(
      {"account_add", {arg::string("label")}, Input::state, "record AccountView", Mode::main, true, &account_add});
  t.push_back({"account_select", {arg::u32("index")}, Input::state, "null", Mode::queued, true, &account_select});
  t.push_back({"account_set_label",
               {arg::u32("index"), arg::string("label")},
               Input::state,
               "null",
               Mode::main,
               true,
               &account_set_label});
  t.push_back({"account_retire",
               {arg::u32("index"), arg::boolean("hidden")},
               Input::state,
               "null",
               Mode::main,
               true,
               &account_retire});
  t.push_back({"account_address", {arg::string("prefix")}, Input::state, "string", Mode::main, true, &account_address});
  t.push_back({"view_address", {arg::string("prefix")}, Input::state, "string", Mode::main, false, &view_address});
  t.push_back({"get_safe_address", {}, Input::state, "record SafeAddressView", Mode::main, false, &get_safe_address});
  t.push_back({"set_safe_address",
               {arg::record<SetSafeRequest>("req", "record SetSafeRequest")},
               Input::state,
               "null",
               Mode::main,
               false,
               &set_safe_address});
  t.push_back({"streaming_requester_public_key",
               {},
               Input::state,
               "string",
               Mode::main,
               true,
               &streaming_requester_public_key});
}

}  // namespace morv
