// Storage-provider commands.
#include "lib/provider/commands.h"

namespace morv {

void add_provider_commands(std::vector<CommandSpec>& t) {
  t.push_back({"provider_dir", {}, Input::app, "string", Mode::main, false, &not_available});
  t.push_back({"provider_intake_store", {arg::record<ProviderStoreReq>("req", "record ProviderStoreReq")}, Input::none,
               "unsigned integer", Mode::main, false, &not_available});
  t.push_back({"provider_list", {arg::record<ProviderListReq>("req", "record ProviderListReq")}, Input::none,
               "array of HeldBlob", Mode::main, false, &not_available});
  t.push_back({"provider_audit_stripe", {arg::record<ProviderAuditReq>("req", "record ProviderAuditReq")}, Input::none,
               "string", Mode::main, false, &not_available});
  t.push_back({"provider_prove", {arg::record<ProviderProveReq>("req", "record ProviderProveReq")}, Input::none,
               "object", Mode::main, false, &not_available});
  t.push_back({"provider_retrieve", {arg::record<ProviderRetrieveReq>("req", "record ProviderRetrieveReq")},
               Input::none, "object", Mode::main, false, &not_available});
  t.push_back({"provider_onboard_material", {arg::i64("ts")}, Input::state, "object", Mode::main, true,
               &not_available});
}

}  // namespace morv
