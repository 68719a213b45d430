// Storage-provider commands.
//
// Every command that takes a `blob_dir` works only in the provider's own
// directory (the one provider_dir answers): the page's text is compared with
// it and then set aside, so no request can steer a write or a read anywhere
// else. The commands that hash, write or read out a whole blob run as tasks,
// so a large blob never holds up the main loop.
#include "lib/provider/commands.h"

#include <nlohmann/json.hpp>

#include <string>

#include "lib/core/signing.h"
#include "lib/provider/proofs.h"
#include "lib/provider/records.h"
#include "provider/blobs.h"
#include "vault/encoding.h"

namespace morv {
namespace {

namespace fs = std::filesystem;

fs::path own_dir(const CommandContext& ctx) { return provider::blob_dir_of(ctx.app.data_dir); }

// Answers the path only after make_blob_dir has succeeded. The other storage commands compare the
// page's blob_dir with this same directory, so the string returned here is the one to send back to
// them.
CommandResult provider_dir(CommandContext& ctx, Args&) {
  if (ctx.app.data_dir.empty()) return fail("the application data directory is unknown");
  const fs::path dir = own_dir(ctx);
  if (auto made = provider::make_blob_dir(dir); !made) return fail(made.error());
  return CommandResult::success(dir.string());
}

// Runs `body` on the provider's own directory when `given` names it.
template <class F>
CommandResult in_own_dir(const CommandContext& ctx, const std::string& given, F&& body) {
  // The directory is worked out afresh from the application data on each call, and the body
  // receives this path rather than the given text. A refusal returns before the body runs, so the
  // bodies below need no directory check of their own.
  const fs::path dir = own_dir(ctx);
  if (auto accepted = provider::accept_blob_dir(given, dir); !accepted) return fail(accepted.error());
  return body(dir);
}

CommandResult provider_intake_store(CommandContext& ctx, Args& args) {
  const auto& req = args.get<ProviderStoreReq>(0);
  // The lambda captures req by reference. That holds because in_own_dir calls the body before it
  // returns; a body kept for later would outlive req. The same goes for the other bodies passed to
  // in_own_dir.
  return in_own_dir(ctx, req.blob_dir, [&](const fs::path& dir) -> CommandResult {
    auto stored = provider::store_blob(dir, req.cid, req.data_b64);
    return stored ? CommandResult::success(*stored) : fail(stored.error());
  });
}

CommandResult provider_list(CommandContext& ctx, Args& args) {
  return in_own_dir(ctx, args.get<ProviderListReq>(0).blob_dir, [&](const fs::path& dir) {
    // Starts as an explicit array so that a directory without blobs answers [], where a
    // default-constructed value would answer null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& b : provider::list_blobs(dir)) out.push_back(write_record(b));
    return CommandResult::success(std::move(out));
  });
}

CommandResult provider_audit_stripe(CommandContext& ctx, Args& args) {
  const auto& req = args.get<ProviderAuditReq>(0);
  return in_own_dir(ctx, req.blob_dir, [&](const fs::path& dir) -> CommandResult {
    auto blob = provider::BlobFile::open(dir, req.cid);
    if (!blob) return fail(blob.error());
    auto bytes = provider::read_stripe(*blob, req.offset, req.len);
    if (!bytes) return fail(bytes.error());
    // The stripe is raw bytes, which a JSON string cannot carry as they are, so the answer is
    // base64 text.
    return CommandResult::success(vault::encoding::base64_encode(*bytes));
  });
}

CommandResult provider_prove(CommandContext& ctx, Args& args) {
  const auto& req = args.get<ProviderProveReq>(0);
  // No tree options are passed, so the proof runs with the defaults declared in proofs.h;
  // provider_retrieve does the same.
  return in_own_dir(ctx, req.blob_dir, [&](const fs::path& dir) { return storage_proof(dir, req.challenge); });
}

CommandResult provider_retrieve(CommandContext& ctx, Args& args) {
  const auto& req = args.get<ProviderRetrieveReq>(0);
  return in_own_dir(ctx, req.blob_dir, [&](const fs::path& dir) { return retrieval_proof(dir, req.challenge); });
}

// The auto-lock check has run before the body.
CommandResult provider_onboard_material(CommandContext& ctx, Args& args) {
  // The caller chooses ts. It goes into the signed text and, unchanged, into the answer, so that
  // whoever checks the signature can rebuild the message.
  const std::int64_t ts = args.get<std::int64_t>(0);
  return sign_unlocked(ctx.state, ViewOnly::sign, [&](vault::Vault& v) -> CommandResult {
    const auto id = v.account_id_bytes();
    if (!id) return fail(id.error());
    // The id is derived from the account, not taken from the request. With account bytes 01 23 and
    // ts 5, shortened for the example, provider_id is "wallet-0123" and the signed text is
    // "zidad-provider-onboard:wallet-0123:5". A change to the prefix, the separators or the hex
    // form changes what is signed.
    const std::string provider_id = "wallet-" + vault::encoding::hex_encode(*id);
    const std::string message = "zidad-provider-onboard:" + provider_id + ":" + std::to_string(ts);
    const auto signed_message = v.sign_message(vault::bytes_of(message));
    if (!signed_message) return fail(signed_message.error());
    // Filled by position: provider_id, pubkey, sig, ts. The first three are all strings, so
    // swapping two of them would still compile.
    const OnboardMaterial material{provider_id, vault::encoding::hex_encode(signed_message->public_key),
                                   vault::encoding::hex_encode(signed_message->signature), ts};
    return CommandResult::success(write_record(material));
  });
}

}  // namespace

// Each entry ties a command name to its arguments and its body. The bodies fetch arguments by
// position and type, so args.get<ProviderStoreReq>(0) relies on that record being first in its
// entry's list; change the two together.
void add_provider_commands(std::vector<CommandSpec>& t) {
  t.push_back({"provider_dir", {}, Input::app, "string", Mode::main, false, &provider_dir});
  t.push_back({"provider_intake_store",
               {arg::record<ProviderStoreReq>("req", "record ProviderStoreReq")},
               Input::app,
               "unsigned integer",
               Mode::task,
               false,
               &provider_intake_store});
  t.push_back({"provider_list",
               {arg::record<ProviderListReq>("req", "record ProviderListReq")},
               Input::app,
               "array of HeldBlob",
               Mode::main,
               false,
               &provider_list});
  t.push_back({"provider_audit_stripe",
               {arg::record<ProviderAuditReq>("req", "record ProviderAuditReq")},
               Input::app,
               "string",
               Mode::task,
               false,
               &provider_audit_stripe});
  t.push_back({"provider_prove",
               {arg::record<ProviderProveReq>("req", "record ProviderProveReq")},
               Input::app,
               "record StorageProofRequest",
               Mode::task,
               false,
               &provider_prove});
  t.push_back({"provider_retrieve",
               {arg::record<ProviderRetrieveReq>("req", "record ProviderRetrieveReq")},
               Input::app,
               "record RetrievalProof",
               Mode::task,
               false,
               &provider_retrieve});
  // The only provider command that takes Input::state instead of Input::app, because its body
  // signs through ctx.state and touches no blob directory.
  t.push_back({"provider_onboard_material",
               {arg::i64("ts")},
               Input::state,
               "record OnboardMaterial",
               Mode::main,
               true,
               &provider_onboard_material});
}

}  // namespace morv
