// The command channel end to end: page -> dispatcher -> page, in the real view.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <morv/version.h>
#include <morv/hosts.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "lib/core/config.h"
#include "support/tls_server.h"
#include "vault/accounts.h"
#include "vault/hash.h"
#include "window_support.h"

using nlohmann::json;

namespace {
// Posts a message to the handler itself, as only a script that passes the
// channel script by could: 'answered' or the error text.
const std::string kPost =
    "const post = (m) => window.webkit.messageHandlers.morv.postMessage(m).then(() => 'answered', (e) => e.message);";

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
  EXPECT_EQ(a["sync"], json({{"ok", morv::version::text}}));
  ASSERT_TRUE(a["task"].contains("ok")) << a["task"].dump();
  EXPECT_EQ(a["task"]["ok"]["version"], "1.3.0");
  EXPECT_EQ(a["unknown"], json({{"err", "Command app_versions not found"}}));
  EXPECT_EQ(a["empty_name"], json({{"err", "Command  not found"}}));
  ASSERT_TRUE(a["bad_args"].contains("err")) << a["bad_args"].dump();
  EXPECT_EQ(a["bad_args"]["err"].get<std::string>().rfind("invalid args `words` for command `vault_generate`: ", 0), 0u)
      << a["bad_args"].dump();
  EXPECT_EQ(a["together"], json({"fulfilled", "fulfilled"}));
}

TEST(CommandChannel, LongStringsAndLargeResultsCrossWhole) {
  wintest::Run run;
  run.data_home = wintest::temp_dir("cmd-long");
  const auto vault_path =
      std::filesystem::path(run.data_home) / std::string(morv::config::identity().identifier) / "vault.json";
  std::filesystem::create_directories(vault_path.parent_path());
  vault::AccountMeta first;
  first.label = "Account 1";
  first.cosmos_id_hex = std::string(40, '1');
  ASSERT_TRUE(vault::store::write_accounts(vault_path, 0, {first}));

  // A label of every kind of character, long enough to travel beside the
  // argument text; the same object twice and odd member names around it.
  const std::string label = "const label = 'é€😀 \"quoted\" \\\\ back\\u0000nul\\n' + 'x'.repeat(300000) + '\\t end';";
  run.steps = {
      {"label",
       label + "const shared = {s: 'z'.repeat(5000)};"
               "await window.__MORV_IPC__.invoke('account_set_label', {index: 0, label,"
               " 'odd/key~': {deep: ['y'.repeat(5000), shared]}, again: shared, list: ['w'.repeat(9000)]});"
               "const list = await window.__MORV_IPC__.invoke('accounts_list', {});"
               "return {same: list[0].label === label, length: list[0].label.length, index: list[0].index};",
       nullptr},
      // A lone surrogate has no UTF-8 form: the argument text refuses it as
      // before; an argument with no JSON form is a malformed call.
      {"lone", call("account_set_label", "{index: 0, label: '\\ud800' + 'x'.repeat(5000)}"), nullptr},
      {"cycle", "const o = {}; o.self = o; " + call("app_version", "o"), nullptr},
      // A call the channel script did not write is refused whole.
      {"forms",
       kPost + "const s = 'v'.repeat(5000);"
               "return [await post({cmd: 'app_version', text: '{}'}),"
               " await post({cmd: 'app_version', args: {}}),"
               " await post({cmd: 'app_version', text: {}}),"
               " await post({cmd: 'app_version', text: '{\"a\":\"\"}', pointers: ['/a']}),"
               " await post({cmd: 'app_version', text: '{\"a\":\"\"}', pointers: ['/a'], strings: [s, s]}),"
               " await post({cmd: 'app_version', text: '{\"a\":\"\"}', pointers: [1], strings: [s]}),"
               " await post({cmd: 'app_version', text: '{\"a\":\"\"}', pointers: ['/a'], strings: [s]})];",
       nullptr},
  };
  auto out = wintest::run_in_window(run);
  ASSERT_TRUE(out.failure.empty()) << out.failure;
  const json& a = out.answers;
  EXPECT_EQ(a["label"], json({{"same", true}, {"length", 300030}, {"index", 0}})) << a["label"].dump();
  EXPECT_EQ(a["lone"], json({{"err",
                              "invalid args `index` for command `account_set_label`: "
                              "the arguments are not a JSON object"}}));
  EXPECT_EQ(a["cycle"], json({{"err", "malformed call"}}));
  EXPECT_EQ(a["forms"], json({"answered", "malformed call", "malformed call", "malformed call", "malformed call",
                              "malformed call", "answered"}));
}

TEST(CommandChannel, TextsWithNoUtf8FormAreRefusedNotCutShort) {
  wintest::Run run;
  run.data_home = wintest::temp_dir("cmd-lone");
  // A lone surrogate anywhere in a call (the name, the argument text, a
  // place or a string carried beside it) has no UTF-8 form; the view's
  // conversion stops there, so the call is refused rather than run on what
  // came before it. A NUL inside a name is part of the name.
  run.steps = {
      {"forms",
       kPost + "const s = 'v'.repeat(5000);"
               "return [await post({cmd: 'vault_status\\ud800zzz', text: '{}'}),"
               " await post({cmd: 'vault_status\\udc00', text: '{}'}),"
               " await post({cmd: 'vault_status\\u0000zzz', text: '{}'}),"
               " await post({cmd: 'app_version', text: '{}\\ud800 and more'}),"
               " await post({cmd: 'app_version', text: '{\"a\":\"\"}', pointers: ['/a\\ud800b'], strings: [s]}),"
               " await post({cmd: 'vault_status\\ud83d\\ude00', text: '{}'}),"
               " await post({cmd: 'vault_status', text: '{\"a\":\"\"}', pointers: ['/a'], strings: ['\\ud83d\\ude00' + "
               "s]})];",
       nullptr},
      {"invoke", call("vault_status\\ud800zzz"), nullptr},
      {"carried",
       kPost +
           "const saved = await post({cmd: 'basis_save', text: '{\"key\":\"k1\",\"json\":\"\"}', pointers: ['/json'],"
           " strings: ['before\\ud800after' + 'x'.repeat(5000)]});"
           "return {saved, loaded: await window.__MORV_IPC__.invoke('basis_load', {key: 'k1'})};",
       nullptr},
  };
  auto out = wintest::run_in_window(run);
  ASSERT_TRUE(out.failure.empty()) << out.failure;
  const json& a = out.answers;
  EXPECT_EQ(a["forms"],
            json({"malformed call", "malformed call", "Command vault_status\\u0000zzz not found", "malformed call",
                  "malformed call", "Command vault_status\xf0\x9f\x98\x80 not found", "answered"}));
  EXPECT_EQ(a["invoke"], json({{"err", "malformed call"}}));
  EXPECT_EQ(a["carried"], json({{"saved", "malformed call"}, {"loaded", ""}}));
}

// The program as it runs, under a file-size limit with the system's signal
// for it at its default: entries added to a ledger already past the limit
// fail with the system's text, the old ledger stays whole, no temporary is
// left, and the program goes on answering. The entries cross the channel
// as a few bytes, so the limit (which the web engine's processes inherit)
// bears only on the wallet's own write.
TEST(CommandChannel, EntriesAddedPastTheFileSizeLimitFailWithItsTextAndKeepTheOldLedger) {
  wintest::Run run;
  run.data_home = wintest::temp_dir("cmd-fsize");
  const auto basis = std::filesystem::path(run.data_home) / std::string(morv::config::identity().identifier) / "basis";
  std::filesystem::create_directories(basis);
  const std::string old_ledger = "[\"" + std::string(2 << 20, 'x') + "\"]";
  std::ofstream(basis / "k1.json", std::ios::binary) << old_ledger;
  run.setup_child = [](wallet_native_lib::RunHooks&) {
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  };
  const std::string base =
      "'" + std::to_string(old_ledger.size()) + ":" + vault::to_hex(vault::sha256(vault::bytes_of(old_ledger))) + "'";
  run.steps = {
      {"append", call("basis_save", "{key: 'k1', json: '\"y\"', base: " + base + "}"), nullptr},
      {"small", call("basis_save", "{key: 'k2', json: '[]'}"), nullptr},
      {"load", call("basis_load", "{key: 'k2'}"), nullptr},
      {"after", call("app_version"), nullptr},
  };
  auto out = wintest::run_in_window(run);
  ASSERT_TRUE(out.failure.empty()) << out.failure << " (exit status " << out.exit_status << ")";
  const json& a = out.answers;
  EXPECT_EQ(a["append"], json({{"err", std::error_code(EFBIG, std::generic_category()).message()}}));
  EXPECT_EQ(a["small"], json({{"ok", nullptr}}));
  EXPECT_EQ(a["load"], json({{"ok", "[]"}}));
  EXPECT_EQ(a["after"], json({{"ok", morv::version::text}}));
  std::ifstream in(basis / "k1.json", std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(kept == old_ledger) << "the old ledger changed (" << kept.size() << " bytes)";
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(basis)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // No temporary left; the save that landed left its kept copy, the refused one none.
  EXPECT_EQ(names, (std::vector<std::string>{"k1.json", "k2.json", "k2.json.kept"}));
}
