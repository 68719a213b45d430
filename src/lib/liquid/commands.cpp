// Liquid staking intent commands.
#include "lib/liquid/commands.h"

namespace morv {

void add_liquid_commands(std::vector<CommandSpec>& t) {
  t.push_back({"liquid_submit_bond_intent",
               {arg::record<LiquidBondIntentSubmitRequest>("req", "record LiquidBondIntentSubmitRequest")},
               Input::state, "record LiquidIntentReceipt", Mode::task, true, &not_available});
  t.push_back({"liquid_submit_lp_intent",
               {arg::record<LiquidBondIntentSubmitRequest>("req", "record LiquidBondIntentSubmitRequest")},
               Input::state, "record LiquidIntentReceipt", Mode::task, true, &not_available});
  t.push_back({"liquid_submit_withdraw_request",
               {arg::record<LiquidWithdrawRequestSubmitRequest>("req", "record LiquidWithdrawRequestSubmitRequest")},
               Input::state, "record LiquidWithdrawReceipt", Mode::task, true, &not_available});
}

}  // namespace morv
