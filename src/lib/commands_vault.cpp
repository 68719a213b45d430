// Vault lifecycle commands.
#include "lib/commands.h"

namespace morv {

// Appends the vault entries, all on the main thread. Only vault_unlocked and vault_keep_alive set
// auto_lock.
void add_vault_commands(std::vector<CommandSpec>& t) {
  t.push_back({"vault_status", {}, Input::state, "boolean", Mode::main, false, &not_available});
  // The expiry check runs before the body, so a wallet past its deadline is dropped before the
  // question is answered.
  t.push_back({"vault_unlocked", {}, Input::state, "boolean", Mode::main, true, &not_available});
  t.push_back({"vault_generate", {arg::u64("words")}, Input::none, "string", Mode::main, false, &not_available});
  // arg::secret reads the phrase and password into SecretBytes rather than std::string; a handler
  // must fetch them with secret(i), since str(i) would throw.
  t.push_back({"vault_import", {arg::secret("mnemonic"), arg::secret("password")}, Input::state, "null", Mode::main,
               false, &not_available});
  t.push_back({"vault_import_key", {arg::secret("privateKey"), arg::secret("password")}, Input::state, "null",
               Mode::main, false, &not_available});
  t.push_back({"vault_unlock", {arg::secret("password")}, Input::state, "null", Mode::main, false, &not_available});
  t.push_back({"vault_lock", {}, Input::state, "null", Mode::main, false, &not_available});
  // Expiry has to be enforced first: arm_deadline does not test the old deadline and would extend
  // an expired wallet.
  t.push_back({"vault_keep_alive", {}, Input::state, "unsigned integer", Mode::main, true, &not_available});
  t.push_back({"vault_change_password", {arg::record<ChangePwRequest>("req", "record ChangePwRequest")}, Input::state,
               "null", Mode::main, false, &not_available});
  t.push_back({"vault_delete", {}, Input::state, "null", Mode::main, false, &not_available});
  t.push_back({"device_can_sign", {}, Input::state, "boolean", Mode::main, false, &not_available});
}

}  // namespace morv
