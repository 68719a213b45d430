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
  if (!credentials::known_key(key)) return fail(unknown_key(key));
  auto found = credentials::load(key);
  if (!found) return fail(found.error());
  if (!found->has_value()) return CommandResult::success(nullptr);
  return CommandResult::secret_text(std::move(**found));
}

// An empty value removes the credential.
CommandResult credential_set(CommandContext&, Args& args) {
  const std::string& key = args.str(0);
  vault::SecretBytes& value = args.secret(1);
  if (!credentials::known_key(key)) return fail(unknown_key(key));
  if (std::find(value.data(), value.data() + value.size(), 0) != value.data() + value.size())
    return fail("a credential must not contain a NUL character");
  const auto stored = value.empty() ? credentials::remove(key) : credentials::save(key, value);
  value = vault::SecretBytes();
  if (!stored) return fail(stored.error());
  return CommandResult::success(nullptr);
}

}  // namespace

void add_credential_commands(std::vector<CommandSpec>& t) {
  t.push_back(
      {"credential_get", {arg::string("key")}, Input::none, "string or null", Mode::task, false, &credential_get});
  t.push_back({"credential_set",
               {arg::string("key"), arg::secret("value")},
               Input::none,
               "null",
               Mode::task,
               false,
               &credential_set});
}

}  // namespace morv
