/*
 * Asks an Ethereum node the questions of one command and turns its replies into numbers or text.
 * EthNode::open settles the endpoint and token once, and the object keeps both. The single-value
 * questions then run down one path: quantity goes through text, text through call, and call passes
 * the stored choice to eth_rpc. read_account strings several of these together, while send_raw
 * uses text and checks the answer.
 */
#include "lib/eth/node.h"

#include "lib/core/ascii.h"
#include "lib/core/session.h"

namespace morv {

using Json = nlohmann::json;

// No failure is reported here. With no HTTP client the session step is skipped and the object is
// still built, so the first call fails in eth_rpc. A custom text is stored untrimmed, since
// eth_rpc trims it and checks it against the allow-list.
EthNode EthNode::open(CommandContext& ctx, const std::optional<std::string>& rpc) {
  if (rpc && !vault::encoding::trim_unicode_space(*rpc).empty()) return EthNode(ctx.http, *rpc, std::nullopt);
  std::optional<vault::SecretBytes> token;
  if (ctx.http != nullptr) token = ensure_eth_session(ctx.state, *ctx.http, eth_rpc_deadline());
  return EthNode(ctx.http, std::nullopt, std::move(token));
}

Result<Json> EthNode::call(std::string_view method, const Json& params,
                           const std::function<bool(const Json&)>& known) const {
  return eth_rpc(http_, method, params, custom_, token_, known);
}

Result<std::string> EthNode::text(std::string_view method, const Json& params) const {
  Result<Json> reply = call(method, params);
  if (!reply) return fail(reply.error());
  return eth_result_str(*reply);
}

Result<u128> EthNode::quantity(std::string_view method, const Json& params) const {
  Result<std::string> t = text(method, params);
  if (!t) return fail(t.error());
  return hex_to_u128(*t);
}

Result<u128> EthNode::chain_id() const { return quantity("eth_chainId", Json::array()); }

Result<u128> EthNode::pending_nonce(const std::string& address) const {
  return quantity("eth_getTransactionCount", Json::array({address, "pending"}));
}

Result<u128> EthNode::latest_nonce(const std::string& address) const {
  return quantity("eth_getTransactionCount", Json::array({address, "latest"}));
}

Result<u128> EthNode::balance(const std::string& address) const {
  // The test is on success, not on the number, so a pending balance of 0 is returned at once
  // without a second question.
  if (auto pending = quantity("eth_getBalance", Json::array({address, "pending"}))) return pending;
  return quantity("eth_getBalance", Json::array({address, "latest"}));
}

Result<std::string> EthNode::code(const std::string& address) const {
  return text("eth_getCode", Json::array({address, "latest"}));
}

// A failure becomes 0 here, so the tip cannot make read_account fail.
u128 EthNode::priority_fee() const {
  auto tip = quantity("eth_maxPriorityFeePerGas", Json::array());
  return tip ? *tip : 0;
}

Result<u128> EthNode::base_fee() const {
  Result<Json> reply = call("eth_getBlockByNumber", Json::array({"latest", false}));
  if (!reply) return fail(reply.error());
  Result<Json> block = eth_rpc_result(*reply);
  if (!block) return fail(block.error());
  // A null result, where the node has no such block, ends here as 0; only a failed call or a
  // malformed fee is an error.
  if (!block->is_object()) return ok(0);
  auto fee = block->find("baseFeePerGas");
  if (fee == block->end() || !fee->is_string()) return ok(0);
  return hex_to_u128(fee->get_ref<const std::string&>());
}

// Each figure is a separate request, so a new block may arrive between two of them. `code` stays
// unset unless `with_code` is true; check that before dereferencing it.
Result<EthAccountReading> EthNode::read_account(const std::string& address, bool with_code) const {
  EthAccountReading out;
  auto chain = chain_id();
  if (!chain) return fail(chain.error());
  out.chain_id = *chain;
  auto nonce = pending_nonce(address);
  if (!nonce) return fail(nonce.error());
  out.nonce = *nonce;
  auto funds = balance(address);
  if (!funds) return fail(funds.error());
  out.balance = *funds;
  if (with_code) {
    auto code_text = code(address);
    if (!code_text) return fail(code_text.error());
    out.code = *code_text;
  }
  out.tip = priority_fee();
  auto fee = base_fee();
  if (!fee) return fail(fee.error());
  out.base_fee = *fee;
  return ok(std::move(out));
}

// No `known` test is passed, so a node's JSON-RPC error is final and the backup is not asked. The
// backup gets the same signed bytes only when the first endpoint gave no usable reply.
Result<std::string> EthNode::send_raw(const vault::evm::SignedEthTx& tx) const {
  Result<std::string> named = text("eth_sendRawTransaction", Json::array({tx.raw}));
  if (!named) return named;
  // The node may write the hex digits in either case.
  if (!equal_ignoring_ascii_case(*named, tx.hash)) return fail("the node answered a different transaction hash");
  return ok(tx.hash);
}

// For example "0x" with a line break after it is trimmed to "0x" and gives false, while "0x6080"
// gives true.
bool holds_code(std::string_view code_text) {
  const std::string_view t = vault::encoding::trim_unicode_space(code_text);
  return !t.empty() && t != "0x";
}

}  // namespace morv
