// The command channel end to end: page -> dispatcher -> page, in the real view.
#include <gtest/gtest.h>
#include <morv/hosts.h>

#include <memory>
#include <string>

#include "support/tls_server.h"
#include "window_support.h"

using nlohmann::json;

namespace {
std::string call(const std::string& cmd, const std::string& args = "{}") {
  return "try { return {ok: await window.__MORV_IPC__.invoke('" + cmd + "', " + args +
         ")}; } catch (e) { return {err: e}; }";
}
}  // namespace

TEST(CommandChannel, SyncTaskAndUnknownCommandsAnswerThePage) {
  wintest::Run run;
  run.data_home = wintest::temp_dir("cmd");
  run.setup_child = [](wallet_native_lib::RunHooks& hooks) {
    // The update manifest comes from a TLS server on loopback under the
    // maker's download host; nothing leaves the machine.
    static morv::test::TestCa ca;
    static morv::test::LoopbackServer server(
        ca.issue({std::string(morv::hosts::download_host)}),
        [](const morv::test::RecordedRequest&, morv::test::ServerConnection& c) {
          c.write(morv::test::http_reply(
              200, R"({"version":"1.3.0","notes":"faster","download_page":"https://download.example/x"})"));
        });
    static morv::test::LoopbackClient client(ca, {std::string(morv::hosts::download_host)}, server.port());
    hooks.http = &client;
  };
  run.steps = {
      {"sync", call("app_version"), nullptr},
      {"task", call("update_notice"), nullptr},
      {"unknown", call("app_versions"), nullptr},
      {"empty_name", call(""), nullptr},
      {"bad_args", call("vault_generate", "{words: 'twelve'}"), nullptr},
      {"together",
       "const r = await Promise.allSettled([window.__MORV_IPC__.invoke('update_notice', {}),"
       " window.__MORV_IPC__.invoke('app_version', {})]);"
       "return r.map(x => x.status);",
       nullptr},
  };
  auto out = wintest::run_in_window(run);
  ASSERT_TRUE(out.failure.empty()) << out.failure;
  const json& a = out.answers;
  EXPECT_EQ(a["sync"], json({{"ok", "1.2.2"}}));
  ASSERT_TRUE(a["task"].contains("ok")) << a["task"].dump();
  EXPECT_EQ(a["task"]["ok"]["version"], "1.3.0");
  EXPECT_EQ(a["unknown"], json({{"err", "Command app_versions not found"}}));
  EXPECT_EQ(a["empty_name"], json({{"err", "Command  not found"}}));
  ASSERT_TRUE(a["bad_args"].contains("err")) << a["bad_args"].dump();
  EXPECT_EQ(a["bad_args"]["err"].get<std::string>().rfind("invalid args `words` for command `vault_generate`: ", 0), 0u)
      << a["bad_args"].dump();
  EXPECT_EQ(a["together"], json({"fulfilled", "fulfilled"}));
}
