/*
 * Builds the content-security policy texts, adapts a policy to each HTML page it is given, and
 * decides which of the web-view layer's own commands a page may call. The fixed policies start as
 * directive lists and are joined into text once. policy_header parses such a text back into
 * directives, swaps the page's placeholders for nonces, adds these and the hashes to script-src
 * and style-src, and joins the result. Access checks, one exempt command aside, consult a deny
 * list before an allow table and refuse whatever the table does not name. Settings, policies and
 * tables are function-local statics, built on first use and unchanged afterwards.
 */
#include "lib/core/config.h"

#include <morv/hosts.h>
#include <morv/version.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace morv::config {
namespace {

std::string https(std::string_view host) { return "https://" + std::string(host); }

// One policy directive in editable form. Sources keep their order and their quotes, so 'self' is
// stored with the single quotes that the policy syntax requires.
struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// Writes the form that parse_policy reads: object-src and base-uri, each with the source 'none',
// become "object-src 'none'; base-uri 'none'". A directive without sources is written as its bare
// name.
std::string join_policy(const std::vector<Directive>& ds) {
  std::string out;
  for (const auto& d : ds) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += " " + s;
  }
  return out;
}

// Both policies take their connect-src hosts from this list, so a host added here becomes
// reachable in production and development alike.
std::vector<std::string> six_hosts() {
  return {https(hosts::core_host),   https(hosts::zidad_host),     https(hosts::bridge_host),
          https(hosts::liquid_host), https(hosts::price_api_host), https(hosts::mine_host)};
}

// The maker's Tendermint RPC hosts of the two host chains whose key the wallet
// holds: the staking tab reads their block height beside the own balances.
std::vector<std::string> host_chain_rpc_hosts() {
  return {https(hosts::axelar_rpc_host), https(hosts::akash_rpc_host)};
}

// Images need their own list because connect-src does not govern them: a host that serves both
// data and pictures has to appear in both places.
std::vector<std::string> img_sources() {
  return {"'self'", "data:", https(hosts::raw_file_host), https(hosts::core_host), https(hosts::zidad_host)};
}

// The second loop stops at b, so a text of nothing but whitespace yields an empty string.
std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\n' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// Splits at semicolons, then at spaces; the first word of a piece is the directive's name and the
// rest are its sources. Empty pieces, as left by a trailing semicolon or an empty policy, add no
// directive.
std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> out;
  size_t pos = 0;
  while (pos <= policy.size()) {
    size_t semi = policy.find(';', pos);
    if (semi == std::string_view::npos) semi = policy.size();
    std::string piece = trim(policy.substr(pos, semi - pos));
    // When no semicolon is left, semi equals the size, so this moves pos one past it and ends the
    // loop.
    pos = semi + 1;
    if (piece.empty()) continue;
    Directive d;
    size_t i = 0;
    bool first = true;
    while (i < piece.size()) {
      size_t sp = piece.find(' ', i);
      if (sp == std::string::npos) sp = piece.size();
      // Two spaces in a row give an empty word, which is skipped rather than stored as a name or
      // source.
      if (sp > i) {
        std::string word = piece.substr(i, sp - i);
        if (first) {
          d.name = word;
          first = false;
        } else {
          d.sources.push_back(word);
        }
      }
      i = sp + 1;
    }
    out.push_back(std::move(d));
  }
  return out;
}

// Replaces every placeholder occurrence, left to right, with its own nonce.
std::vector<std::uint64_t> fill_nonces(std::string& html, std::string_view placeholder, NonceSource nonce) {
  std::vector<std::uint64_t> used;
  size_t pos = 0;
  while ((pos = html.find(placeholder, pos)) != std::string::npos) {
    std::uint64_t n = nonce();
    std::string text = std::to_string(n);
    html.replace(pos, placeholder.size(), text);
    // Continues behind the inserted digits, whose length differs from the placeholder's, so the
    // search neither rescans them nor skips text after them.
    pos += text.size();
    used.push_back(n);
  }
  return used;
}

// Adds nonces and the hashes of one kind to the named directive. With 'self' present, nonce 7 and
// one script hash, script-src becomes 'self' 'nonce-7' followed by that hash.
void amend(std::vector<Directive>& ds, const char* name, const std::vector<std::uint64_t>& nonces,
           const std::vector<HashSource>& hashes, HashSource::Kind kind) {
  bool any_hash = false;
  for (const auto& h : hashes) any_hash |= h.kind == kind;
  // With nothing to add, the directive must stay as it is. Browsers ignore 'unsafe-inline' once a
  // nonce or hash stands beside it, so an unneeded entry in style-src would switch off the inline
  // styles the policy permits.
  if (nonces.empty() && !any_hash) return;
  Directive* d = nullptr;
  for (auto& x : ds)
    if (x.name == name) d = &x;
  if (d == nullptr) {
    // A directive named explicitly replaces the default-src fallback for its kind, so the new one
    // also gets 'self' below, or the application's own files would be blocked.
    ds.push_back(Directive{name, {}});
    d = &ds.back();
  }
  bool has_self = false;
  for (const auto& s : d->sources) has_self |= s == "'self'";
  if (!has_self) d->sources.push_back("'self'");
  for (auto n : nonces) d->sources.push_back("'nonce-" + std::to_string(n) + "'");
  for (const auto& h : hashes)
    if (h.kind == kind) d->sources.push_back(h.source);
}

// The access table: what the page may call of the web-view layer's own
// commands, all for window "main" from the application's own origin.
struct Grant {
  const char* group;
  std::vector<const char*> names;
};

// Each group pairs with bare command names: "title" under "window" permits "plugin:window|title".
// Names are matched exactly, and one that is absent is refused.
const std::vector<Grant>& allow_table() {
  static const std::vector<Grant> t = {
      {"app",
       {"version", "name", "framework_version", "identifier", "bundle_type", "register_listener", "remove_listener",
        "supports_multiple_windows"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       {"new",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "create_default",
        "set_as_app_menu",
        "set_as_window_menu",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "set_accelerator",
        "is_checked",
        "set_checked",
        "set_icon",
        "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp"}},
      {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"}},
      // The group's default set includes the developer-tools toggle; the
      // deny entry below refuses it.
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"window",
       {"get_all_windows",
        "scale_factor",
        "inner_position",
        "outer_position",
        "inner_size",
        "outer_size",
        "is_fullscreen",
        "is_minimized",
        "is_maximized",
        "is_focused",
        "is_decorated",
        "is_resizable",
        "is_maximizable",
        "is_minimizable",
        "is_closable",
        "is_visible",
        "is_enabled",
        "is_always_on_top",
        "title",
        "current_monitor",
        "primary_monitor",
        "monitor_from_point",
        "available_monitors",
        "cursor_position",
        "theme",
        "activity_name",
        "scene_identifier",
        "internal_toggle_maximize"}},
  };
  return t;
}

// Entries are whole command names, prefix and group included, because they are compared before the
// command is split. An entry here wins over the same name in the allow table.
const std::vector<std::string>& deny_table() {
  static const std::vector<std::string> t = {"plugin:webview|internal_toggle_devtools"};
  return t;
}

constexpr std::string_view kFrameworkPrefix = "plugin:";
// The channel-data fetch of the layer itself is never checked.
constexpr std::string_view kChannelFetch = "plugin:channel|fetch";

}  // namespace

const ApplicationIdentity& identity() {
  static const ApplicationIdentity id{"MORV Wallet",
                                      version::text,
                                      version::major,
                                      version::minor,
                                      version::patch,
                                      hosts::identifier,
                                      "wallet-native",
                                      "MORV stack wallet — native custody shell",
                                      ""};
  return id;
}

// Values are given by position and must follow the field order of MainWindowSettings: the six true
// values run from resizable to file_drop_enabled, the two false ones are zoom_hotkeys and
// developer_tools. The label is also the one check_framework_access demands.
const MainWindowSettings& main_window() {
  static const MainWindowSettings w{"main", "index.html", "MORV Wallet", 420,  760,   true, true,
                                    true,   true,         true,          true, false, false};
  return w;
}

const std::string& production_policy() {
  static const std::string p = [] {
    std::vector<std::string> connect = {"'self'"};
    for (auto& h : six_hosts()) connect.push_back(h);
    for (auto& h : host_chain_rpc_hosts()) connect.push_back(h);
    // The wildcard covers subdomains of the provider's domain, not the bare domain itself.
    connect.push_back("https://*." + std::string(hosts::node_provider_domain));
    connect.push_back("https://*." + std::string(hosts::second_node_provider_domain));
    return join_policy({{"default-src", {"'self'"}},
                        {"script-src", {"'self'"}},
                        {"style-src", {"'self'", "'unsafe-inline'"}},
                        {"img-src", img_sources()},
                        {"connect-src", connect},
                        {"object-src", {"'none'"}},
                        {"base-uri", {"'none'"}},
                        {"frame-ancestors", {"'none'"}}});
  }();
  return p;
}

// Differs from production in admitting the local server on port 5173, over HTTP and WebSocket, and
// in allowing inline and evaluated scripts.
const std::string& development_policy() {
  static const std::string p = [] {
    std::vector<std::string> connect = {"'self'"};
    for (auto& h : six_hosts()) connect.push_back(h);
    for (auto& h : host_chain_rpc_hosts()) connect.push_back(h);
    connect.push_back("ws://localhost:5173");
    connect.push_back("http://localhost:5173");
    return join_policy({{"default-src", {"'self'"}},
                        {"script-src", {"'self'", "'unsafe-inline'", "'unsafe-eval'"}},
                        {"style-src", {"'self'", "'unsafe-inline'"}},
                        {"img-src", img_sources()},
                        {"connect-src", connect},
                        {"object-src", {"'none'"}}});
  }();
  return p;
}

// Straight from the kernel: serving the first page must not wake the whole
// crypto library, which nothing else needs before an unlock.
std::uint64_t random_nonce() {
  std::uint64_t n = 0;
  auto* at = reinterpret_cast<unsigned char*>(&n);
  std::size_t got = 0;
  while (got < sizeof n) {
    // The kernel may deliver fewer bytes than asked, so the loop fills the rest. An interrupted
    // call is retried; another error throws rather than returning a partly filled, predictable
    // nonce.
    const ssize_t r = getrandom(at + got, sizeof n - got, 0);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r < 0 && errno != EINTR) {
      throw std::runtime_error("random source unavailable");
    }
  }
  return n;
}

// Script placeholders are filled before style ones. With a source counting up from 1, a page
// holding two script placeholders and one style placeholder gets 1 and 2 in script-src and 3 in
// style-src. Page and header must be sent together, since the nonces have to match.
PolicyHeader policy_header(std::string_view policy, std::string_view html, const std::vector<HashSource>& hashes,
                           NonceSource nonce) {
  PolicyHeader out{std::string(html), {}};
  auto ds = parse_policy(policy);
  auto script_nonces = fill_nonces(out.html, kScriptNoncePlaceholder, nonce);
  amend(ds, "script-src", script_nonces, hashes, HashSource::Kind::Script);
  auto style_nonces = fill_nonces(out.html, kStyleNoncePlaceholder, nonce);
  amend(ds, "style-src", style_nonces, hashes, HashSource::Kind::Style);
  out.header = join_policy(ds);
  return out;
}

bool is_framework_command(std::string_view command) {
  // For a name shorter than the prefix, substr returns what there is, and the comparison is simply
  // false.
  return command.substr(0, kFrameworkPrefix.size()) == kFrameworkPrefix;
}

Result<void> check_framework_access(std::string_view command, std::string_view window_label, bool local_origin) {
  // Has to come first: the allow table has no "channel" group, so the checks below would refuse
  // this command.
  if (command == kChannelFetch) return ok();
  // Every refusal uses this same text, so the caller cannot tell which rule applied.
  std::string refused = "Command " + std::string(command) + " not allowed by ACL";
  // Deny entries match the local origin like the allow entries do.
  for (const auto& d : deny_table())
    if (d == command && local_origin) return fail(refused);
  if (!local_origin || window_label != main_window().label) return fail(refused);
  // Expects a command that carries the prefix, which is cut off by length alone.
  // "plugin:window|title" leaves "window|title", split at the bar into group "window" and name
  // "title".
  std::string_view rest = command.substr(kFrameworkPrefix.size());
  size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return fail(refused);
  std::string_view group = rest.substr(0, bar), name = rest.substr(bar + 1);
  for (const auto& g : allow_table()) {
    if (group != g.group) continue;
    for (const char* n : g.names)
      if (name == n) return ok();
  }
  return fail(refused);
}

// Counts command names, not groups. The denied developer-tools toggle is also listed under
// "webview", so it counts on both sides.
AccessTableSize access_table_size() {
  AccessTableSize s{0, deny_table().size()};
  for (const auto& g : allow_table()) s.allow += g.names.size();
  return s;
}

}  // namespace morv::config
