/*
 * Pins the program's fixed configuration and the two checks built on it: how a page's policy
 * header is made and which framework commands a window may call. The policies are compared as
 * exact text, or one directive at a time, because both the order and the spelling of their sources
 * matter. The header tests pass a policy, a page and a list of hashes to policy_header and look at
 * the header and the page that come back. Host names are taken from the shared constants, so only
 * the shape of the policy is written out here.
 */
#include <gtest/gtest.h>
#include <morv/version.h>
#include <morv/hosts.h>

#include <string>
#include <vector>

#include "lib/core/config.h"

using morv::config::HashSource;
using morv::config::policy_header;

namespace {

// Counts up from 1001 through the whole run, so no two calls return the same number. The pages
// passed along with it hold no placeholder, so no expectation depends on the order in which tests
// run.
std::uint64_t counter_nonce() {
  static std::uint64_t n = 1000;
  return ++n;
}

// Returns the named directive with its sources, or an empty string if there is none. Pieces are
// split at "; " exactly: in "a 'self'; b x" the first ends at 8 and the next starts at 10. The
// space added to the name keeps "script-src" from matching a longer name that begins the same way.
std::string directive(const std::string& header, const std::string& name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find("; ", pos);
    if (end == std::string::npos) end = header.size();
    std::string piece = header.substr(pos, end - pos);
    if (piece.rfind(name + " ", 0) == 0 || piece == name) return piece;
    pos = end + 2;
  }
  return "";
}

}  // namespace

TEST(Identity, NamesTheProductAndVersion) {
  const auto& id = morv::config::identity();
  EXPECT_EQ(id.product_name, "MORV Wallet");
  EXPECT_EQ(id.version, morv::version::text);
  // The text and the three numbers are separate fields, so this fails when only one of them is
  // raised.
  EXPECT_EQ(id.version, std::to_string(id.version_major) + "." + std::to_string(id.version_minor) + "." +
                            std::to_string(id.version_patch));
  EXPECT_EQ(id.package_name, "wallet-native");
  EXPECT_EQ(id.identifier, morv::hosts::identifier);
  const auto& w = morv::config::main_window();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "MORV Wallet");
  EXPECT_EQ(w.width, 420);
  EXPECT_EQ(w.height, 760);
  EXPECT_FALSE(w.developer_tools);
}

// Compares the whole policy, so an added, dropped or moved source fails here and has to be entered
// in the expected text as well.
TEST(Policy, ProductionDirectivesInOrderWithHostsFromTheOneSource) {
  const std::string core = "https://" + std::string(morv::hosts::core_host);
  const std::string zidad = "https://" + std::string(morv::hosts::zidad_host);
  const std::string expected =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: https://" +
      std::string(morv::hosts::raw_file_host) + " " + core + " " + zidad + "; connect-src 'self' " + core + " " +
      zidad + " https://" + std::string(morv::hosts::bridge_host) + " https://" +
      std::string(morv::hosts::liquid_host) + " https://" + std::string(morv::hosts::price_api_host) + " https://" +
      std::string(morv::hosts::mine_host) + " https://" + std::string(morv::hosts::axelar_rpc_host) + " https://" +
      std::string(morv::hosts::akash_rpc_host) + " https://*." + std::string(morv::hosts::node_provider_domain) +
      " https://*." + std::string(morv::hosts::second_node_provider_domain) +
      "; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
  EXPECT_EQ(morv::config::production_policy(), expected);
}

TEST(Policy, DevelopmentPolicyHasNoWildcardsBaseUriOrFrameAncestors) {
  const std::string& dev = morv::config::development_policy();
  EXPECT_EQ(directive(dev, "script-src"), "script-src 'self' 'unsafe-inline' 'unsafe-eval'");
  // Includes the start of the next directive to show that these two sources come last in theirs.
  EXPECT_NE(dev.find("ws://localhost:5173 http://localhost:5173; object-src 'none'"), std::string::npos);
  EXPECT_EQ(dev.find("*."), std::string::npos);
  EXPECT_EQ(dev.find("base-uri"), std::string::npos);
  EXPECT_EQ(dev.find("frame-ancestors"), std::string::npos);
}

TEST(PolicyHeader, AppendsScriptHashesInOrderAndLeavesTheRest) {
  std::vector<HashSource> hashes = {{HashSource::Kind::Script, "'sha256-AAA='"},
                                    {HashSource::Kind::Script, "'sha256-BBB='"}};
  auto r = policy_header(morv::config::production_policy(), "<html></html>", hashes, counter_nonce);
  EXPECT_EQ(r.html, "<html></html>");
  EXPECT_EQ(directive(r.header, "script-src"), "script-src 'self' 'sha256-AAA=' 'sha256-BBB='");
  EXPECT_EQ(directive(r.header, "style-src"), "style-src 'self' 'unsafe-inline'");
  // Compared with the policy that went in, not with a copy of it, so a change of hosts does not
  // break this test.
  EXPECT_EQ(directive(r.header, "connect-src"), directive(morv::config::production_policy(), "connect-src"));
}

TEST(PolicyHeader, EachNoncePlaceholderGetsItsOwnNonceInOrder) {
  std::string html = std::string("<script nonce=\"") + std::string(morv::config::kScriptNoncePlaceholder) +
                     "\"></script><script nonce=\"" + std::string(morv::config::kScriptNoncePlaceholder) +
                     "\"></script>";
  // The real random source: two draws differ.
  auto r = policy_header("script-src 'self'", html, {});
  // The marker nonce=" is 7 characters long, so this is where the value starts. The second search
  // begins there and therefore finds the next tag's marker.
  auto first = r.html.find("nonce=\"") + 7;
  auto a = r.html.substr(first, r.html.find('"', first) - first);
  auto second = r.html.find("nonce=\"", first) + 7;
  auto b = r.html.substr(second, r.html.find('"', second) - second);
  EXPECT_NE(a, b);
  EXPECT_EQ(r.header, "script-src 'self' 'nonce-" + a + "' 'nonce-" + b + "'");
  // A placeholder left in the page would be a nonce that the header does not list, and the browser
  // would block that script.
  EXPECT_EQ(r.html.find(morv::config::kScriptNoncePlaceholder), std::string::npos);
}

// With hashes to add, a missing directive is created as 'self' and the hashes; without hashes the
// policy gains nothing. An existing directive keeps its sources in place and gets 'self' after
// them only if it lacks it, so a doubled 'self' stays doubled. Stray spaces around the separators
// are dropped.
TEST(PolicyHeader, CreatesMissingDirectiveWithSelfFirst) {
  struct Case {
    const char* policy;
    std::vector<HashSource> hashes;
    const char* expected;
  } cases[] = {
      {"default-src 'self'",
       {{HashSource::Kind::Script, "'sha256-X='"}},
       "default-src 'self'; script-src 'self' 'sha256-X='"},
      {"default-src 'self'", {}, "default-src 'self'"},
      {" default-src 'self' ;  style-src 'unsafe-inline' ",
       {{HashSource::Kind::Style, "'sha256-S='"}},
       "default-src 'self'; style-src 'unsafe-inline' 'self' 'sha256-S='"},
      {"script-src 'self' 'self'", {{HashSource::Kind::Script, "'sha256-X='"}}, "script-src 'self' 'self' 'sha256-X='"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(policy_header(c.policy, "", c.hashes, counter_nonce).header, c.expected) << c.policy;
  }
}

// The same query, inner_size, is allowed for the local main window but refused for another window
// or a page that is not local. An unknown plugin is refused too, whereas the channel fetch passes
// even from another window that is not local.
TEST(AccessCheck, GrantsQueriesAndRefusesChangesAndDevTools) {
  using morv::config::check_framework_access;
  struct Case {
    const char* command;
    const char* window;
    bool local;
    bool allowed;
  } cases[] = {
      {"plugin:window|inner_size", "main", true, true},
      {"plugin:window|title", "main", true, true},
      {"plugin:app|version", "main", true, true},
      {"plugin:menu|popup", "main", true, true},
      {"plugin:window|close", "main", true, false},
      {"plugin:window|set_title", "main", true, false},
      {"plugin:webview|create_webview_window", "main", true, false},
      {"plugin:webview|internal_toggle_devtools", "main", true, false},
      {"plugin:app|set_app_theme", "main", true, false},
      {"plugin:window|inner_size", "other", true, false},
      {"plugin:window|inner_size", "main", false, false},
      {"plugin:nosuch|thing", "main", true, false},
      {"plugin:channel|fetch", "other", false, true},
  };
  for (const auto& c : cases) {
    auto r = check_framework_access(c.command, c.window, c.local);
    EXPECT_EQ(r.has_value(), c.allowed) << c.command;
    if (!r) {
      EXPECT_EQ(r.error(), std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
  // Pins the number of entries, so a rule added to the table or dropped from it shows up even when
  // none of the cases above uses it.
  auto size = morv::config::access_table_size();
  EXPECT_EQ(size.allow, 92u);
  EXPECT_EQ(size.deny, 1u);
}

// The prefix alone decides which names count as framework commands, so the program's own commands
// must not start with it.
TEST(AccessCheck, ProgramCommandsCarryNoPrefix) {
  EXPECT_FALSE(morv::config::is_framework_command("app_version"));
  EXPECT_FALSE(morv::config::is_framework_command("vault_unlock"));
  EXPECT_TRUE(morv::config::is_framework_command("plugin:window|close"));
}
