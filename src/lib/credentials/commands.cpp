// Credential commands: the page reads and writes a few named credentials in
// the user's credential store, never in its own storage. The value arrives
// and leaves in wiping buffers; error texts never carry it. Both run as tasks,
// since the store may ask the user to unlock it.
#include "lib/credentials/commands.h"

#include <algorithm>

#include "lib/credentials/store.h"

namespace morv {
namespace {

std::string unknown_key(std::string_view key) { return "unknown credential `" + std::string(key) + "`"; }

CommandResult credential_get(CommandContext&, Args& args) {
  const std::string& key = args.str(0);
  if (!credentials::known_key(key)) return CommandResult::failure(unknown_key(key));
  auto found = credentials::load(key);
  if (found.error) return CommandResult::failure(*found.error);
  if (!found.value) return CommandResult::success(nullptr);
  return CommandResult::secret_text(std::move(*found.value));
}

// An empty value removes the credential.
CommandResult credential_set(CommandContext&, Args& args) {
  const std::string& key = args.str(0);
  vault::SecretBytes& value = args.secret(1);
  if (!credentials::known_key(key)) return CommandResult::failure(unknown_key(key));
  if (std::find(value.data(), value.data() + value.size(), 0) != value.data() + value.size())
    return CommandResult::failure("a credential must not contain a NUL character");
  auto error = value.empty() ? credentials::remove(key) : credentials::save(key, value);
  value = vault::SecretBytes();
  if (error) return CommandResult::failure(*error);
  return CommandResult::success(nullptr);
}

}  // namespace

void add_credential_commands(std::vector<CommandSpec>& t) {
  t.push_back({"credential_get", {arg::string("key")}, Input::none, "string or null", Mode::task, false,
               &credential_get});
  t.push_back({"credential_set", {arg::string("key"), arg::secret("value")}, Input::none, "null", Mode::task, false,
               &credential_set});
}

}  // namespace morv
