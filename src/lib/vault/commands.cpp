// Vault lifecycle commands.
//
// Each body calls at most one operation of the custody library. Passwords,
// phrases and keys arrive in wiping buffers; a body clears them as soon as
// its library operation has returned, before it answers.
#include <string>

#include "lib/vault/commands.h"
#include "lib/vault/records.h"
#include "vault/lifecycle.h"
#include "vault/sealed.h"

namespace morv {
namespace {

CommandResult vault_status(CommandContext& ctx, Args&) {
  return CommandResult::success(vault::exists(ctx.state.vault_path()));
}

// The auto-lock check has run before the body.
CommandResult vault_unlocked(CommandContext& ctx, Args&) { return CommandResult::success(ctx.state.is_unlocked()); }

CommandResult vault_generate(CommandContext&, Args& args) {
  auto phrase = vault::generate_mnemonic(args.get<std::uint64_t>(0));
  if (!phrase) return fail(phrase.error());
  // The phrase leaves the process in the answer, written straight from the
  // library's buffer, which is wiped once the answer has been sent.
  return CommandResult::secret_text(std::move(*phrase));
}

CommandResult vault_import(CommandContext& ctx, Args& args) {
  vault::SecretBytes& mnemonic = args.secret(0);
  vault::SecretBytes& password = args.secret(1);
  const auto r = vault::import_mnemonic(mnemonic.view(), password.view(), ctx.state.vault_path());
  mnemonic.clear();
  password.clear();
  return CommandResult::null_or_error(r);
}

CommandResult vault_import_key(CommandContext& ctx, Args& args) {
  vault::SecretBytes& key = args.secret(0);
  vault::SecretBytes& password = args.secret(1);
  const auto r = vault::import_private_key(key.view(), password.view(), ctx.state.vault_path());
  key.clear();
  password.clear();
  return CommandResult::null_or_error(r);
}

CommandResult vault_unlock(CommandContext& ctx, Args& args) {
  vault::SecretBytes& password = args.secret(0);
  auto unlocked = vault::unlock(password.view(), ctx.state.vault_path());
  password.clear();
  if (!unlocked) return fail(unlocked.error());
  // Wallet, unlock time and idle deadline are set together; a wallet held
  // before is wiped.
  ctx.state.store_unlocked(std::move(*unlocked));
  return CommandResult::success(nullptr);
}

CommandResult vault_lock(CommandContext& ctx, Args&) {
  ctx.state.clear();
  return CommandResult::success(nullptr);
}

// The auto-lock check has run before the body.
CommandResult vault_keep_alive(CommandContext& ctx, Args&) {
  // Moves the idle deadline while a wallet is held, clears it otherwise.
  const bool held = ctx.state.arm_deadline();
  return CommandResult::success(held ? static_cast<std::uint64_t>(kIdleLimit.count()) : std::uint64_t{0});
}

CommandResult vault_change_password(CommandContext& ctx, Args& args) {
  ChangePwRequest& req = args.get<ChangePwRequest>(0);
  const auto r = vault::change_password(req.old_password.view(), req.new_password.view(), ctx.state.vault_path());
  req.old_password.clear();
  req.new_password.clear();
  return CommandResult::null_or_error(r);
}

CommandResult vault_delete(CommandContext& ctx, Args&) {
  // Locked first, so a removal that fails still leaves the wallet locked.
  ctx.state.clear();
  return CommandResult::null_or_error(vault::forget(ctx.state.vault_path()));
}

CommandResult device_can_sign(CommandContext& ctx, Args&) {
  const auto& p = ctx.state.vault_path();
  return CommandResult::success(vault::exists(p) && !vault::is_machine_uncertain(p));
}

}  // namespace

void add_vault_commands(std::vector<CommandSpec>& t) {
  t.push_back({"vault_status", {}, Input::state, "boolean", Mode::main, false, &vault_status});
  t.push_back({"vault_unlocked", {}, Input::state, "boolean", Mode::main, true, &vault_unlocked});
  t.push_back({"vault_generate", {arg::u64("words")}, Input::none, "string", Mode::main, false, &vault_generate});
  t.push_back({"vault_import",
               {arg::secret("mnemonic"), arg::secret("password")},
               Input::state,
               "null",
               Mode::main,
               false,
               &vault_import});
  t.push_back({"vault_import_key",
               {arg::secret("privateKey"), arg::secret("password")},
               Input::state,
               "null",
               Mode::main,
               false,
               &vault_import_key});
  t.push_back({"vault_unlock", {arg::secret("password")}, Input::state, "null", Mode::main, false, &vault_unlock});
  t.push_back({"vault_lock", {}, Input::state, "null", Mode::main, false, &vault_lock});
  t.push_back({"vault_keep_alive", {}, Input::state, "unsigned integer", Mode::main, true, &vault_keep_alive});
  t.push_back({"vault_change_password",
               {arg::record<ChangePwRequest>("req", "record ChangePwRequest")},
               Input::state,
               "null",
               Mode::main,
               false,
               &vault_change_password});
  t.push_back({"vault_delete", {}, Input::state, "null", Mode::main, false, &vault_delete});
  t.push_back({"device_can_sign", {}, Input::state, "boolean", Mode::main, false, &device_can_sign});
}

}  // namespace morv
