// Ethereum JSON-RPC access. Every native Ethereum and EVM read and write is
// one eth_rpc call: a single JSON-RPC 2.0 request to a caller's allow-listed
// endpoint, or to the primary endpoint (with the session token) and then the
// backup. Beside it, the helpers that unwrap the reply, read its "0x"
// quantities and parse 20-byte addresses.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "lib/core/http.h"
#include "lib/core/result.h"
#include "vault/encoding.h"
#include "vault/evm.h"
#include "vault/secret.h"

namespace morv {

using u128 = vault::encoding::u128;
using vault::evm::EthAddressBytes;

// How long one request to one endpoint may take: connecting, sending and
// reading the whole reply together.
inline constexpr std::chrono::milliseconds kEthRpcDeadline{12'000};

// The per-request deadline in force: kEthRpcDeadline unless a test set another.
std::chrono::milliseconds eth_rpc_deadline();
// Test seam: the deadline of every later request; none restores
// kEthRpcDeadline. Never called by the shipped program.
void set_eth_rpc_deadline_for_testing(std::optional<std::chrono::milliseconds> deadline);

// The trimmed value of environment variable `name` when it is set, valid
// UTF-8 and not blank after removing Unicode white space; otherwise none.
std::optional<std::string> env_setting(const char* name);

// WALLET_ETH_RPC_PRIMARY, else the maker's own endpoint (https, root path).
std::string eth_rpc_primary();
// WALLET_ETH_RPC_BACKUP, else the public backup endpoint (https, root path).
std::string eth_rpc_backup();

// The parsed URL of a caller-supplied endpoint when it may be reached: https,
// and a host that is the maker's domain, one of its subdomains, or the public
// Polygon host. This parsed URL is the one the request goes to.
std::optional<Url> allowed_eth_rpc_url(std::string_view text);
// Whether allowed_eth_rpc_url accepts `text`.
bool eth_rpc_host_allowed(std::string_view text);

// Sends {"id":1,"jsonrpc":"2.0","method":…,"params":…} and returns the whole
// parsed reply (a JSON-RPC error included). With a non-blank `custom` only
// that endpoint is tried (never with the token; "refusing to reach a
// non-allowlisted ETH/EVM RPC host" when it fails the allow-list); otherwise
// the primary with the token in "X-API-Key" and then the backup without it,
// or only the backup when there is no token. An endpoint from the
// environment gets the token only when it is https or loopback http. The
// first 2xx reply with a JSON body ends the call; when every endpoint fails
// the text of the last one is returned: "eth rpc request failed: {}", "eth
// rpc returned {}" (the status and its standard reason phrase) or "bad eth rpc
// response: {}". "eth rpc client: {}" when no request can be made at all.
// With `known`, a reply it does not accept (a transaction the endpoint does
// not hold) is asked of the next endpoint too; the last reply stands when no
// endpoint gives one it accepts.
Result<nlohmann::json> eth_rpc(const HttpClient* http, std::string_view method, const nlohmann::json& params,
                               const std::optional<std::string>& custom, const std::optional<vault::SecretBytes>& token,
                               const std::function<bool(const nlohmann::json&)>& known = {});

// The reply's "result" (null included). Fails with the error's "message"
// text, "eth rpc error" for an "error" member without a string message, or
// "no result in eth rpc response".
Result<nlohmann::json> eth_rpc_result(const nlohmann::json& reply);
// eth_rpc_result when it is a string; "eth rpc result not a string" otherwise.
Result<std::string> eth_result_str(const nlohmann::json& reply);
// A "0x" quantity (prefix optional, "" and "0x" are 0) of at most 128 bits;
// "bad hex number" otherwise.
Result<u128> hex_to_u128(std::string_view text);
// 20 address bytes from hex ("0x" optional, either case, EIP-55 not checked);
// "invalid eth address hex" or "eth address must be 20 bytes".
Result<EthAddressBytes> parse_eth_addr20(std::string_view text);
// "0x" and the 40 lower-case hex digits of `address`.
std::string eth_address_text(const EthAddressBytes& address);

}  // namespace morv
