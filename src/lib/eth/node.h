// The node one command talks to. The endpoint choice is made once per
// command: a caller's custom endpoint (reached without the session token), or
// the default endpoints with the session token when one can be had. Every
// node call of the command then goes the same way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/core/commands.h"
#include "lib/eth/rpc.h"
#include "vault/evm_tx.h"
#include "vault/secret.h"

namespace morv {

// What a node says about an account, as the commands read it.
struct EthAccountReading {
  u128 chain_id = 0, nonce = 0, balance = 0;
  std::optional<std::string> code;  // the eth_getCode text, when asked for
  u128 tip = 0, base_fee = 0;
};

class EthNode {
 public:
  // A custom endpoint when `rpc` is not blank after trimming white space;
  // otherwise the default endpoints, with the session token fetched now.
  static EthNode open(CommandContext& ctx, const std::optional<std::string>& rpc);

  // eth_rpc with this command's endpoint choice.
  // `known` as eth_rpc takes it: a reply it does not accept is asked of the next endpoint too.
  Result<nlohmann::json> call(std::string_view method, const nlohmann::json& params,
                              const std::function<bool(const nlohmann::json&)>& known = {}) const;
  // The string result of a call.
  Result<std::string> text(std::string_view method, const nlohmann::json& params) const;
  // The "0x" quantity result of a call.
  Result<u128> quantity(std::string_view method, const nlohmann::json& params) const;

  // eth_chainId.
  Result<u128> chain_id() const;
  // eth_getTransactionCount at "pending".
  Result<u128> pending_nonce(const std::string& address) const;
  // eth_getTransactionCount at "latest": the nonce counting mined transactions only.
  Result<u128> latest_nonce(const std::string& address) const;
  // eth_getBalance at "pending"; when that fails in any way, once more at
  // "latest", whose failure is the error.
  Result<u128> balance(const std::string& address) const;
  // eth_getCode at "latest": the code text.
  Result<std::string> code(const std::string& address) const;
  // eth_maxPriorityFeePerGas; 0 when the node gives none.
  u128 priority_fee() const;
  // "baseFeePerGas" of the latest block; 0 when the block has none (or is
  // not an object), "bad hex number" when it is a string but not a quantity.
  Result<u128> base_fee() const;

  // eth_sendRawTransaction of `tx`: its own hash (tx.hash) when the node
  // accepted it under that hash; "the node answered a different transaction
  // hash" when the node names another or none, else the call's failure.
  Result<std::string> send_raw(const vault::evm::SignedEthTx& tx) const;

  // chain_id, pending_nonce, balance, code (when `with_code`), priority_fee
  // and base_fee, in that order; the first failure is the error.
  Result<EthAccountReading> read_account(const std::string& address, bool with_code) const;

 private:
  EthNode(const HttpClient* http, std::optional<std::string> custom, std::optional<vault::SecretBytes> token)
      : http_(http), custom_(std::move(custom)), token_(std::move(token)) {}

  const HttpClient* http_;
  std::optional<std::string> custom_;
  std::optional<vault::SecretBytes> token_;
};

// Whether eth_getCode's text names contract code: anything but "" or "0x"
// once white space is trimmed ("0x0" counts as code).
bool holds_code(std::string_view code_text);

}  // namespace morv
