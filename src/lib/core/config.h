// The application's one constant configuration: identity, the main window,
// the content-security policies and the access table of the web-view layer's
// own page commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace morv::config {

struct ApplicationIdentity {
  std::string_view product_name;
  std::string_view version;
  int version_major, version_minor, version_patch;
  std::string_view identifier;
  std::string_view package_name;
  std::string_view package_description;
  std::string_view authors;
};

// Identity of this build: "MORV Wallet" at the version of config/version.json.
const ApplicationIdentity& identity();

struct MainWindowSettings {
  std::string_view label;    // "main"
  std::string_view content;  // "index.html"
  std::string_view title;    // "MORV Wallet"
  int width, height;         // 420 x 760 logical pixels
  bool resizable, maximizable, minimizable, closable, decorations;
  bool file_drop_enabled;  // a drop never navigates the view (see shell)
  bool zoom_hotkeys;       // false
  bool developer_tools;    // false in the shipped program
};
const MainWindowSettings& main_window();

// Policy texts: directives joined by "; ".
const std::string& production_policy();
const std::string& development_policy();

// One hash source of the asset set: "'sha256-…'" for a script or a style.
struct HashSource {
  enum class Kind { Script, Style } kind;
  std::string source;
};

// Placeholders an HTML page may carry; each occurrence gets its own nonce.
inline constexpr std::string_view kScriptNoncePlaceholder = "__MORV_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__MORV_STYLE_NONCE__";

struct PolicyHeader {
  std::string html;    // the page with nonce placeholders replaced
  std::string header;  // Content-Security-Policy value
};

// Source of 64-bit nonces; the default reads the system's random source.
using NonceSource = std::uint64_t (*)();
std::uint64_t random_nonce();

// Assembles the policy header for an HTML response from `policy`, the page
// text and the page's hash list (global list first, then the page's own).
PolicyHeader policy_header(std::string_view policy, std::string_view html, const std::vector<HashSource>& hashes,
                           NonceSource nonce = random_nonce);

// Access check for a page call of one of the web-view layer's own commands
// ("plugin:<group>|<name>"). Succeeds when the call is allowed; fails with
// the refusal text otherwise.
Result<void> check_framework_access(std::string_view command, std::string_view window_label, bool local_origin);

// True for names of the web-view layer's own commands (they carry its prefix).
bool is_framework_command(std::string_view command);

// Number of allow and deny entries in the access table.
struct AccessTableSize {
  std::size_t allow, deny;
};
AccessTableSize access_table_size();

}  // namespace morv::config
