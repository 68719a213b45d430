// The shared command harness and its mock services behave as the command
// tests rely on: tasks answer through the test's loop, every port of a host
// reaches its service, a stalled request holds up no other, held replies wait
// for the gate.
#include <gtest/gtest.h>
#include <morv/hosts.h>

#include <future>
#include <thread>

#include "support/command_harness.h"

namespace morv::test {
namespace {

// A real host name is needed here, because update_notice picks its own address and the runner has
// to route it to the mock.
const std::string kDownload(hosts::download_host);
const std::string kOther = "node.morv.example";

HttpResponse get(const HttpClient& client, const std::string& url) {
  auto u = Url::try_parse(url);
  // A URL that does not parse gives an empty response, so the caller's comparison fails instead of
  // the helper.
  if (!u) return {};
  HttpRequest r = HttpRequest::get(*u);
  // Long enough to outlast the time a held reply waits for the gate.
  r.deadline = std::chrono::milliseconds(20'000);
  return client.send(r);
}

TEST(CommandHarness, a_task_command_answers_through_the_test_loop_with_what_the_service_said) {
  TempRoot root;
  MockService download({kDownload});
  download.on("GET", "/latest.json", {Step::json(200, R"({"version":"9.9.9","notes":"n"})")});
  CommandRunner w(root.data(), {&download});
  const Json notice = w.value("update_notice");
  EXPECT_EQ(notice["version"], "9.9.9") << notice.dump();
  ASSERT_EQ(download.requests_to("/latest.json").size(), 1u);
}

TEST(CommandHarness, every_port_of_a_host_reaches_its_own_service_and_other_hosts_are_refused) {
  MockService a({kDownload}), b({kOther});
  a.on("GET", "/x", {Step::json(200, R"("a")")});
  b.on("GET", "/x", {Step::json(200, R"("b")"), Step::json(503, R"("later")")});
  // Routing goes by host name alone. The ports 8443 and 26657 in the URLs below therefore end at
  // the same mock as a URL without a port.
  LoopbackClient client(shared_ca(), {{kDownload, a.port()}, {kOther, b.port()}});
  EXPECT_EQ(get(client, "https://" + kDownload + "/x").body, R"("a")");
  EXPECT_EQ(get(client, "https://" + kDownload + ":8443/x?q=1").body, R"("a")");
  EXPECT_EQ(get(client, "https://" + kOther + ":26657/x").body, R"("b")");
  // The last step repeats.
  EXPECT_EQ(get(client, "https://" + kOther + "/x").status, 503);
  EXPECT_EQ(get(client, "https://" + kOther + "/x").status, 503);
  // A host missing from the list is turned away by the client itself, so a test cannot reach the
  // real network by mistake.
  EXPECT_EQ(get(client, "https://unlisted.morv.example/x").error, HttpError::refused_by_policy);
  EXPECT_EQ(get(client, "https://" + kOther + "/unrouted").status, 404);
}

TEST(CommandHarness, a_stalled_or_held_request_holds_up_no_other_until_the_gate_opens) {
  MockService s({kOther});
  s.on("GET", "/stall", {Step::stall()});
  s.on("GET", "/held", {Step::json(200, R"("late")").held()});
  s.on("GET", "/now", {Step::json(200, R"("now")")});
  s.on_rpc("eth_chainId", {Step::rpc_result(R"("0x1")")});
  LoopbackClient client(shared_ca(), {{kOther, s.port()}});
  // std::launch::async starts the request at once on another thread; a deferred one would not be
  // sent until get() and the wait below would fail.
  auto stalled = std::async(std::launch::async, [&] {
    auto u = *Url::try_parse("https://" + kOther + "/stall");
    HttpRequest r = HttpRequest::get(u);
    r.deadline = std::chrono::milliseconds(200);
    return client.send(r);
  });
  auto held = std::async(std::launch::async, [&] { return get(client, "https://" + kOther + "/held"); });
  // Both slow requests must have arrived before the quick ones are sent, or the test would not
  // show that they are served side by side.
  ASSERT_TRUE(s.wait_for_requests(2));
  EXPECT_EQ(get(client, "https://" + kOther + "/now").body, R"("now")");
  auto rpc_url = *Url::try_parse("https://" + kOther + "/");
  const HttpResponse rpc = client.send(
      HttpRequest::post(rpc_url, R"({"jsonrpc":"2.0","id":7,"method":"eth_chainId","params":[]})", "application/json"));
  // Parsed before comparing, so field order does not matter; the id of 7 must come back from the
  // request.
  EXPECT_EQ(nlohmann::json::parse(rpc.body), nlohmann::json::parse(R"({"jsonrpc":"2.0","id":7,"result":"0x1"})"));
  EXPECT_EQ(s.rpc_requests("eth_chainId").size(), 1u);
  EXPECT_EQ(held.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  s.open_gate();
  EXPECT_EQ(held.get().body, R"("late")");
  // Opening the gate does not release a stalled request, which ends by its own 200 ms deadline.
  EXPECT_EQ(stalled.get().error, HttpError::timeout);
}

TEST(CommandHarness, a_wallet_held_without_a_sealed_file_answers_vault_commands) {
  TempRoot root;
  CommandRunner w(root.data());
  w.unlock_phrase("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
  EXPECT_EQ(w.value("vault_unlocked"), true);
  EXPECT_EQ(w.value("account_address", {{"prefix", "cosmos"}}), "cosmos19rl4cm2hmr8afy4kldpxz3fka4jguq0auqdal4");
  // The runner's clock moves without real waiting. The lock takes effect when the next command
  // arrives, and vault_unlocked is one of those that check it.
  w.clock().sleep(std::chrono::seconds(300));
  EXPECT_EQ(w.value("vault_unlocked"), false);
}

}  // namespace
}  // namespace morv::test
