// Account, address and safe-address commands.
#include "lib/commands.h"

namespace morv {

// Appends the account entries in table order. Fields run name, arguments, input, result, mode,
// auto_lock, handler. Handlers read arguments by position, so reordering an entry's argument list
// changes what each index means.
void add_account_commands(std::vector<CommandSpec>& t) {
  t.push_back({"accounts_list", {}, Input::state, "array of AccountView", Mode::main, true, &not_available});
  t.push_back({"account_add", {arg::string("label")}, Input::state, "record AccountView", Mode::main, true,
               &not_available});
  t.push_back({"account_select", {arg::u32("index")}, Input::state, "null", Mode::main, true, &not_available});
  t.push_back({"account_set_label", {arg::u32("index"), arg::string("label")}, Input::state, "null", Mode::main, true,
               &not_available});
  t.push_back({"account_retire", {arg::u32("index"), arg::boolean("hidden")}, Input::state, "null", Mode::main, true,
               &not_available});
  t.push_back({"account_address", {arg::string("prefix")}, Input::state, "string", Mode::main, true, &not_available});
  // Unlike account_address, this entry has auto_lock off, so calling it does not run
  // enforce_idle_lock first and an expired wallet stays held until something else checks.
  t.push_back({"view_address", {arg::string("prefix")}, Input::state, "string", Mode::main, false, &not_available});
  t.push_back({"get_safe_address", {}, Input::state, "record SafeAddressView", Mode::main, false, &not_available});
  // The request arrives as one boxed record at index 0, fetched with get<SetSafeRequest>(0).
  t.push_back({"set_safe_address", {arg::record<SetSafeRequest>("req", "record SetSafeRequest")}, Input::state, "null",
               Mode::main, false, &not_available});
  t.push_back({"streaming_requester_public_key", {}, Input::state, "string", Mode::main, true, &not_available});
}

}  // namespace morv
