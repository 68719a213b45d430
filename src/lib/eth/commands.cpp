// Ethereum access commands: the active account's address, what a transaction
// needs to be built (chain id, nonce, balance, code, fees), a gas estimate,
// signing and sending an EIP-1559 transaction, the hash a request will have
// once sent, and what the node knows of a sent transaction.
#include "lib/eth/commands.h"

#include "lib/core/signing.h"
#include "lib/eth/node.h"
#include "lib/eth/rpc.h"
#include "lib/eth/records.h"
#include "lib/eth/tx_status.h"
#include "vault/evm_tx.h"

namespace morv {
namespace {

namespace enc = vault::encoding;
using Json = nlohmann::json;

// `text` without a leading lower-case "0x".
std::string_view without_0x(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') text.remove_prefix(2);
  return text;
}

// A u64 request field, or "invalid number: {}".
Result<std::uint64_t> u64_of(const std::string& text) {
  if (auto v = enc::parse_u64(text)) return ok(*v);
  return fail(enc::invalid_number_text(text));
}

// "0x" and the lower-case hex of the address in `text`.
Result<std::string> normalised_address(std::string_view text) {
  auto bytes = parse_eth_addr20(text);
  if (!bytes) return fail(bytes.error());
  return ok(eth_address_text(*bytes));
}

CommandResult eth_address(CommandContext& ctx, Args&) {
  return with_unlocked(ctx.state, [](vault::Vault& v) -> CommandResult {
    auto address = v.eth_address();
    if (!address) return fail(address.error());
    return CommandResult::success(*address);
  });
}

CommandResult eth_account_info(CommandContext& ctx, Args& args) {
  auto address = normalised_address(args.str(0));
  if (!address) return fail(address.error());
  const EthNode node = EthNode::open(ctx, args.get<std::optional<std::string>>(1));

  auto read = node.read_account(*address, true);
  if (!read) return fail(read.error());
  EthAccountInfo info{enc::decimal(read->chain_id), enc::decimal(read->nonce), enc::decimal(read->balance),
                      enc::decimal(read->base_fee), enc::decimal(read->tip),   holds_code(*read->code)};
  // Last, and never the command's failure: a transaction is built without it.
  if (auto latest = node.latest_nonce(*address)) info.latest_nonce = enc::decimal(*latest);
  return CommandResult::success(write_record(info));
}

CommandResult eth_estimate_gas(CommandContext& ctx, Args& args) {
  const auto& req = args.get<EthEstimateRequest>(0);
  auto from = normalised_address(req.from);
  if (!from) return fail(from.error());
  auto to = normalised_address(req.to);
  if (!to) return fail(to.error());
  // The digits go on unchecked: a node refusing them answers for itself.
  const std::string data = "0x" + std::string(without_0x(req.data));
  const EthNode node = EthNode::open(ctx, req.rpc);
  auto value = u64_of(req.value);
  if (!value) return fail(value.error());

  Json call = Json::object();
  call["data"] = data;
  call["from"] = *from;
  call["to"] = *to;
  call["value"] = enc::hex_quantity(*value);
  auto gas = node.quantity("eth_estimateGas", Json::array({call}));
  if (!gas) return fail(gas.error());
  return CommandResult::success(enc::decimal(*gas));
}

// The request signed by the active account, exactly as eth_sign_and_send
// would put it on the wire; the request's own field errors first.
Result<vault::evm::SignedEthTx> sign_request(CommandContext& ctx, const EthTxRequest& req) {
  if (auto device = check_device(ctx.state, ViewOnly::sign_here); !device) return fail(device.error());

  vault::evm::Eip1559Tx tx;
  if (!enc::trim_unicode_space(req.to).empty()) {
    auto to = parse_eth_addr20(req.to);
    if (!to) return fail(to.error());
    tx.to = *to;
  }
  auto data = enc::hex_decode(without_0x(req.data));
  if (!data) return fail("invalid calldata hex");
  tx.data = std::move(*data);
  for (auto [field, text] : {std::pair{&tx.chain_id, &req.chain_id}, std::pair{&tx.nonce, &req.nonce},
                             std::pair{&tx.max_priority_fee_per_gas, &req.max_priority_fee_per_gas},
                             std::pair{&tx.max_fee_per_gas, &req.max_fee_per_gas},
                             std::pair{&tx.gas_limit, &req.gas_limit}, std::pair{&tx.value, &req.value}}) {
    auto v = u64_of(*text);
    if (!v) return fail(v.error());
    *field = *v;
  }

  return with_unlocked(ctx.state, [&](vault::Vault& v) -> Result<vault::evm::SignedEthTx> {
    const Result<void> signer = check_signer(v, {req.signer_index, req.signer_address},
                                             [](const vault::Vault& held) { return held.eth_address(); });
    if (!signer) return fail(signer.error());
    auto s = v.sign_eth_eip1559(tx);
    if (!s) return fail(s.error());
    return std::move(*s);
  });
}

CommandResult eth_sign_and_send(CommandContext& ctx, Args& args) {
  const auto& req = args.get<EthTxRequest>(0);
  auto signed_tx = sign_request(ctx, req);
  if (!signed_tx) return fail(signed_tx.error());

  const EthNode node = EthNode::open(ctx, req.rpc);
  auto hash = node.send_raw(*signed_tx);
  if (!hash) return fail(hash.error());
  return CommandResult::success(write_record(EthSendResult{*hash}));
}

// The hash the request will have once sent: signatures are deterministic
// (RFC 6979), so eth_sign_and_send of the same request under the same account
// answers this hash. Nothing is sent.
CommandResult eth_tx_hash(CommandContext& ctx, Args& args) {
  auto signed_tx = sign_request(ctx, args.get<EthTxRequest>(0));
  if (!signed_tx) return fail(signed_tx.error());
  return CommandResult::success(signed_tx->hash);
}

// What the node knows of a sent transaction (read_tx_status): "mined" or
// "failed" once a receipt of it is in a block, "pending" while the node holds
// it unmined, "unknown" when it answers null; an odd reply is an error.
CommandResult eth_tx_status(CommandContext& ctx, Args& args) {
  const std::string hash(enc::trim_unicode_space(args.str(0)));
  auto digits = enc::hex_decode(without_0x(hash));
  if (!digits || digits->size() != 32 || !hash.starts_with("0x")) return fail("invalid transaction hash");
  const EthNode node = EthNode::open(ctx, args.get<std::optional<std::string>>(1));
  auto status = read_tx_status(node, hash);
  if (!status) return fail(status.error());
  return CommandResult::success(write_record(*status));
}

}  // namespace

void add_eth_commands(std::vector<CommandSpec>& t) {
  t.push_back({"eth_address", {}, Input::state, "string", Mode::main, true, &eth_address});
  t.push_back({"eth_account_info",
               {arg::string("address"), arg::optional_string("rpc")},
               Input::state,
               "record EthAccountInfo",
               Mode::task,
               true,
               &eth_account_info});
  t.push_back({"eth_estimate_gas",
               {arg::record<EthEstimateRequest>("req", "record EthEstimateRequest")},
               Input::state,
               "string",
               Mode::task,
               true,
               &eth_estimate_gas});
  t.push_back({"eth_sign_and_send",
               {arg::record<EthTxRequest>("req", "record EthTxRequest")},
               Input::state,
               "record EthSendResult",
               Mode::task,
               true,
               &eth_sign_and_send});
  t.push_back({"eth_tx_hash",
               {arg::record<EthTxRequest>("req", "record EthTxRequest")},
               Input::state,
               "string",
               Mode::task,
               true,
               &eth_tx_hash});
  t.push_back({"eth_tx_status",
               {arg::string("hash"), arg::optional_string("rpc")},
               Input::state,
               "record EthTxStatus",
               Mode::task,
               true,
               &eth_tx_status});
}

}  // namespace morv
