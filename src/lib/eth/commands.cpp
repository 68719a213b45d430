// Ethereum access commands.
#include "lib/eth/commands.h"

namespace morv {

void add_eth_commands(std::vector<CommandSpec>& t) {
  t.push_back({"eth_address", {}, Input::state, "string", Mode::main, true, &not_available});
  t.push_back({"eth_account_info", {arg::string("address"), arg::optional_string("rpc")}, Input::state,
               "record EthAccountInfo", Mode::task, true, &not_available});
  t.push_back({"eth_estimate_gas", {arg::record<EthEstimateRequest>("req", "record EthEstimateRequest")}, Input::state,
               "string", Mode::task, true, &not_available});
  t.push_back({"eth_sign_and_send", {arg::record<EthTxRequest>("req", "record EthTxRequest")}, Input::state,
               "record EthSendResult", Mode::task, true, &not_available});
}

}  // namespace morv
