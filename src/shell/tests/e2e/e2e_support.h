// End-to-end tests: the shipped program, unchanged, in the real window, with
// its real network client and the web view's own networking, against mock
// services on loopback. Nothing in the program is pointed anywhere: the test
// runs where the configured host names themselves lead to the mocks.
//
// How. The CTest entry runs the test binary through scripts/isolated.sh,
// which gives it network and mount namespaces of its own (loopback only) and
// then Xvfb. Inside them a `World`
//   - makes sure it is in namespaces of its own, or says why not (the test
//     skips with that reason);
//   - bind-mounts, in this mount namespace only, files it wrote to a
//     temporary directory: over /etc/hosts one that sends every configured
//     host (`morv::hosts::all_hosts`, from config/hosts.json) to 127.0.0.1,
//     and over the system trust bundle that bundle plus the test authority,
//     so libcurl (OpenSSL) and the web view (GnuTLS) both trust the mocks;
//   - serves TLS on 127.0.0.1:443 (and any other ports asked for) under every
//     configured name, and hands each request to the handler registered for
//     its host, method and path, recording every request. Preflights
//     (OPTIONS) are answered for every host, and every reply allows any
//     origin, as the public nodes do.
// No system file is ever written; everything ends with the namespaces.
//
// A test of another flow, in outline (a swap, say):
//
//   TEST(SwapEndToEnd, ...) {
//     e2e::World world;
//     if (!world.skip_reason().empty()) GTEST_SKIP() << world.skip_reason();
//     world.on(morv::hosts::bridge_host, "GET", "/native-vault/quote", e2e::json(R"({...})"));
//     world.on(morv::hosts::eth_rpc_host, "POST", "/", e2e::rpc({{"eth_chainId", R"("0x1")"}}));
//     wintest::Run run;
//     run.data_home = world.home();
//     run.steps = {wintest::create_wallet_step("create", "a long password"),
//                  wintest::page_step("swap", R"JS(... click, type, waitFor ...)JS")};
//     auto out = wintest::run_in_window(run);
//     auto posts = world.requests(morv::hosts::bridge_host, "/native-vault/order");
//     ...
//   }
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/tls_server.h"

namespace e2e {

// A request as a mock saw it.
struct Request : morv::test::RecordedRequest {
  std::string host;  // from the Host header, without a port
  std::string path;  // the target without its query
};

struct Reply {
  int status = 200;
  std::string body;
  morv::HttpHeaders headers;  // Access-Control-Allow-Origin is added to every reply
};

using Handler = std::function<Reply(const Request&)>;

// Always the same JSON reply.
Handler json(std::string body, int status = 200);
// Each reply in turn, the last one repeated.
Handler in_turn(std::vector<Reply> replies);
// JSON-RPC 2.0: by the request's "method", the result text of that entry with
// the request's id; unknown methods get error -32601.
Handler rpc(std::map<std::string, std::string> results);
Reply json_reply(std::string body, int status = 200);

class World {
 public:
  // Sets everything up, or leaves `skip_reason` set when the namespaces are
  // missing. Throws when set-up fails inside proper namespaces.
  explicit World(std::vector<unsigned> ports = {443});
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Empty when the world is up.
  const std::string& skip_reason() const { return skip_reason_; }
  // A fresh data home for the program.
  const std::string& home() const { return home_; }

  // Answers `method` `path` on `host`; a later registration replaces one for
  // the same route. A path ending in "*" takes every path it begins.
  void on(std::string_view host, std::string method, std::string path, Handler handler);
  // What `host` answers when no route takes a request (else 404 "{}").
  void otherwise(std::string_view host, Handler handler);

  // Every request so far, in order of arrival.
  std::vector<Request> requests() const;
  // One line per request so far ("METHOD host target"), for failure messages.
  std::string log() const;
  // Those to `host` with this path (any method but OPTIONS).
  std::vector<Request> requests(std::string_view host, std::string_view path) const;

 private:
  void set_up(const std::vector<unsigned>& ports);
  Handler pick(const std::string& key) const;  // with mutex_ held
  void serve(const morv::test::RecordedRequest& raw, morv::test::ServerConnection& c);

  std::string skip_reason_;
  std::vector<std::string> mounted_;  // targets, in order of mounting
  std::string dir_;
  std::string home_;
  mutable std::mutex mutex_;
  std::map<std::string, Handler> routes_;     // "host METHOD path"
  std::map<std::string, Handler> fallbacks_;  // host
  std::vector<Request> requests_;
  std::vector<std::unique_ptr<morv::test::LoopbackServer>> servers_;  // last: stopped first
};

// Page script (after the window prelude) that tracks a payment of the
// vault's Ethereum account, sent ten minutes ago at nonce 7 and not seen
// mined: the banner shows it from the next start on. `from` is the account.
inline const std::string kTrackStuckPayment = R"JS(
        const from = await window.__MORV_IPC__.invoke('eth_address', {});
        localStorage.setItem('wallet.pendingEthTxs', JSON.stringify([{
          hash: '0x' + '12'.repeat(32), chainId: '1', nonce: '7', to: '0x' + '11'.repeat(20), value: '5000000000000000',
          data: '0x', gasLimit: '21000', maxFeeWei: '30000000000', maxPriorityWei: '1000000000',
          sentAtMs: Date.now() - 10 * 60000, from }]));)JS";

// Runs `tool` with `args` and its standard output as the answer; throws when
// it cannot start or exits non-zero (with what it wrote to standard error).
std::string run_tool(const std::vector<std::string>& args);

}  // namespace e2e
