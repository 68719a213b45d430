#include "lib/eth/tx_status.h"

#include "lib/core/ascii.h"

namespace morv {
namespace {

namespace enc = vault::encoding;
using Json = nlohmann::json;

// The member `key` of `object`; nullptr when it is missing or null.
const Json* present(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// The text of a string member; nullptr for anything else.
const std::string* text_of(const Json* v) {
  return v != nullptr && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// "0x" and at least `min_digits` hex digits (either case), an even number when `bytes`.
bool is_hex(const std::string* t, std::size_t min_digits, bool bytes) {
  if (t == nullptr || t->size() < 2 + min_digits || !t->starts_with("0x")) return false;
  if (bytes && t->size() % 2 != 0) return false;
  for (std::size_t i = 2; i < t->size(); ++i) {
    if (enc::hex_digit((*t)[i]) < 0) return false;
  }
  return true;
}

// A JSON-RPC quantity: "0x" and one hex digit or more, at most 128 bits.
std::optional<u128> quantity_of(const Json* v) {
  const std::string* t = text_of(v);
  if (!is_hex(t, 1, false)) return std::nullopt;
  return enc::parse_hex_quantity(*t);
}

// A 20-byte address written "0x" and 40 hex digits, in lower case.
std::optional<std::string> address_of(const Json* v) {
  const std::string* t = text_of(v);
  if (!is_hex(t, 40, true) || t->size() != 42) return std::nullopt;
  auto bytes = parse_eth_addr20(*t);
  if (!bytes) return std::nullopt;
  return eth_address_text(*bytes);
}

// Whether the same 32-byte hash is written.
bool names_hash(const Json* v, const std::string& hash) {
  const std::string* t = text_of(v);
  return t != nullptr && equal_ignoring_ascii_case(*t, hash);
}

// Whether an object names the block that holds it: a block hash and a
// block number. Either given alone, or written oddly, is unreadable.
Result<bool> names_block(const Json& object) {
  const Json* block_hash = present(object, "blockHash");
  const Json* block_number = present(object, "blockNumber");
  if (block_hash == nullptr && block_number == nullptr) return ok(false);
  const std::string* h = text_of(block_hash);
  if (!is_hex(h, 64, true) || h->size() != 66) return fail("no readable block hash");
  if (!quantity_of(block_number)) return fail("no readable block number");
  return ok(true);
}

// The transaction object's members the wallet reads, checked against the hash asked.
Result<EthTxStatus> read_transaction(const Json& tx, const std::string& hash, bool& in_block) {
  if (!tx.is_object()) return fail("neither a transaction nor null");
  if (!names_hash(present(tx, "hash"), hash)) return fail("it does not name the transaction asked for");
  auto from = address_of(present(tx, "from"));
  if (!from) return fail("no readable sender");
  auto nonce = quantity_of(present(tx, "nonce"));
  if (!nonce) return fail("no hex nonce");
  std::string to;
  if (const Json* t = present(tx, "to")) {
    auto address = address_of(t);
    if (!address) return fail("no readable recipient");
    to = *address;
  }
  auto value = quantity_of(present(tx, "value"));
  if (!value) return fail("no hex value");
  const std::string* input = text_of(present(tx, "input"));
  if (!is_hex(input, 0, true)) return fail("no readable call data");
  std::string chain;
  if (const Json* c = present(tx, "chainId")) {
    auto id = quantity_of(c);
    if (!id) return fail("no readable chain id");
    chain = enc::decimal(*id);
  }
  auto block = names_block(tx);
  if (!block) return fail(block.error());
  in_block = *block;

  std::string data = *input;
  for (char& c : data) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  EthTxStatus out;
  out.from = *from;
  out.nonce = enc::decimal(*nonce);
  out.to = to;
  out.value = enc::decimal(*value);
  out.data = std::move(data);
  out.chain_id = chain;
  return ok(std::move(out));
}

// "mined" or "failed" from a receipt of this hash in a block; anything else is unreadable.
Result<std::string> read_receipt(const Json& receipt, const std::string& hash) {
  if (!receipt.is_object()) return fail("neither a receipt nor null");
  if (!names_hash(present(receipt, "transactionHash"), hash)) return fail("it names another transaction");
  auto block = names_block(receipt);
  if (!block) return fail(block.error());
  if (!*block) return fail("it names no block");
  const std::string* status = text_of(present(receipt, "status"));
  if (status != nullptr && *status == "0x1") return ok(std::string("mined"));
  if (status != nullptr && *status == "0x0") return ok(std::string("failed"));
  return fail("its status is neither 0x1 nor 0x0");
}

// A reply whose result is not null: an endpoint that does not hold the
// transaction (or its receipt) leaves it to the next one to say.
bool holds_it(const Json& reply) {
  if (!reply.is_object() || reply.contains("error")) return true;
  auto result = reply.find("result");
  return result == reply.end() || !result->is_null();
}

}  // namespace

Result<EthTxStatus> read_tx_status(const EthNode& node, const std::string& hash) {
  auto tx_reply = node.call("eth_getTransactionByHash", Json::array({hash}), holds_it);
  if (!tx_reply) return fail(tx_reply.error());
  auto tx = eth_rpc_result(*tx_reply);
  if (!tx) return fail(tx.error());
  if (tx->is_null()) return ok(EthTxStatus{.state = "unknown"});
  bool in_block = false;
  auto known = read_transaction(*tx, hash, in_block);
  if (!known) return fail("unreadable transaction from the node: " + known.error());

  auto receipt_reply = node.call("eth_getTransactionReceipt", Json::array({hash}), holds_it);
  if (!receipt_reply) return fail(receipt_reply.error());
  auto receipt = eth_rpc_result(*receipt_reply);
  if (!receipt) return fail(receipt.error());
  std::string state = "pending";
  if (receipt->is_null()) {
    // A transaction in a block always has its receipt there.
    if (in_block) return fail("unreadable receipt from the node: none for a transaction in a block");
  } else {
    auto outcome = read_receipt(*receipt, hash);
    if (!outcome) return fail("unreadable receipt from the node: " + outcome.error());
    // The two replies must agree: a receipt in a block for a transaction the node holds in none.
    if (!in_block) return fail("unreadable receipt from the node: it names a block, and the transaction none");
    state = *outcome;
  }
  known->state = std::move(state);
  return ok(std::move(*known));
}

}  // namespace morv
