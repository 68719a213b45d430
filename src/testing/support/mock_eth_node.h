// A scripted Ethereum JSON-RPC node on loopback for command tests. It answers
// the methods the wallet calls from a state the test sets (chain id, accounts
// with balance, nonce and code, the latest block's base fee, the suggested
// tip), lets a test put scripted steps (failures, JSON-RPC errors, malformed
// bodies, stalls, held replies) in front of any method, and decodes every
// eth_sendRawTransaction on its own: RLP, the type-2 fields, and the sender
// recovered with libsecp256k1 from the signature over the payload.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/mock_service.h"
#include "vault/encoding.h"

namespace morv::test {

using u128 = vault::encoding::u128;

struct MockEthAccount {
  u128 balance = 0;
  std::uint64_t nonce = 0;
  std::string code = "0x";
};

// One eth_sendRawTransaction as the node decoded it.
struct SentEthTx {
  std::string raw;
  std::string problem;  // why it could not be decoded; empty when it was
  std::uint64_t chain_id = 0, nonce = 0, max_priority_fee_per_gas = 0, max_fee_per_gas = 0, gas_limit = 0;
  std::optional<std::string> to;  // "0x" + lower-case hex; none for contract creation
  u128 value = 0;
  std::vector<std::uint8_t> data;
  bool empty_access_list = false;
  bool low_s = false;
  std::string sender;  // "0x" + lower-case hex of the recovered address
  std::string hash;    // "0x" + Keccak-256 of the raw bytes
};

// The decoding of a raw type-2 transaction text ("0x" + hex), as the node
// does it.
SentEthTx decode_eth_tx(const std::string& raw);

class MockEthNode {
 public:
  explicit MockEthNode(std::vector<std::string> hosts);
  ~MockEthNode();
  MockEthNode(const MockEthNode&) = delete;
  MockEthNode& operator=(const MockEthNode&) = delete;

  void set_chain_id(std::uint64_t id);
  void set_account(const std::string& address, MockEthAccount account);
  // The latest block's "baseFeePerGas" as raw JSON ("\"0x3b9aca00\"",
  // "null"); none leaves the member out.
  void set_base_fee_json(std::optional<std::string> json);
  // The answer of eth_maxPriorityFeePerGas; none: the node lacks the method.
  void set_tip(std::optional<u128> tip);
  void set_gas_estimate(u128 gas);

  // The next requests of `method` are answered by these steps in order, then
  // the state answers again.
  void script(const std::string& method, std::vector<Step> steps);
  // Every request, whatever its method, is answered by `step` (none: the
  // state answers again).
  void answer_all(std::optional<Step> step);
  // The next request of `method` waits unanswered until release() (or the
  // node stops).
  void hold_next(const std::string& method);
  void release();
  // Blocks until a held request has arrived; false after `limit` of real time.
  bool wait_until_held(std::chrono::milliseconds limit = std::chrono::seconds(30));

  // Every eth_sendRawTransaction, decoded, in arrival order.
  std::vector<SentEthTx> sent() const;
  // The JSON-RPC methods of every request, in arrival order.
  std::vector<std::string> methods() const;

  MockService& service() { return service_; }
  const MockService& service() const { return service_; }
  std::vector<RecordedRequest> requests() const { return service_.requests(); }

 private:
  Step answer(const std::string& method, const RecordedRequest& r);
  Step from_state(const std::string& method, const RecordedRequest& r);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::string> hold_method_;
  bool holding_ = false;
  bool released_ = false;
  std::uint64_t chain_id_ = 1;
  std::map<std::string, MockEthAccount> accounts_;  // by lower-case address
  std::optional<std::string> base_fee_json_ = "\"0x0\"";
  std::optional<u128> tip_ = 0;
  u128 gas_estimate_ = 21'000;
  std::map<std::string, std::deque<Step>> scripted_;
  std::optional<Step> answer_all_;
  std::vector<SentEthTx> sent_;
  MockService service_;  // last: stopped before the state goes
};

}  // namespace morv::test
