// Cost-basis file commands.
#include "lib/basis/commands.h"

namespace morv {

void add_basis_commands(std::vector<CommandSpec>& t) {
  t.push_back({"basis_load", {arg::string("key")}, Input::app, "string", Mode::main, false, &not_available});
  t.push_back({"basis_save", {arg::string("key"), arg::string("json")}, Input::app, "null", Mode::main, false,
               &not_available});
}

}  // namespace morv
