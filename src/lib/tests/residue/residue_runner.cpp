// Runs one vault command scenario through the real dispatcher under the free
// probe (free_probe.c, preloaded) and reports every freed heap block that
// still held a secret of the scenario: a marker password, phrase or key in
// UTF-8, UTF-16 or UTF-32 form, the raw key or seed bytes, or any run of
// twelve BIP-39 words joined by single spaces (how a phrase the program made
// itself is recognised). The runner's own copies of argument texts and
// answers are wiped before they are freed, so every block found is the
// program's.
//
// Usage: residue_runner <scenario>. Prints "freed block ..." lines and a last
// line "blocks N"; exits 0 when every answer was the expected one.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/bip39.h"
#include "vault/encoding.h"
#include "vault_commands_harness.h"

namespace {

using vault_commands_test::Answer;
using vault_commands_test::Instance;
using vault_commands_test::TempRoot;

// --- what is looked for (set up before the hook is installed) --------------

struct Marker {
  char name[48];
  unsigned char bytes[512];
  std::size_t len;
};
Marker g_markers[48];
std::size_t g_marker_count = 0;

void add_bytes(const char* name, const void* p, std::size_t n) {
  if (g_marker_count == std::size(g_markers) || n == 0 || n > sizeof g_markers[0].bytes) std::abort();
  Marker& m = g_markers[g_marker_count++];
  std::snprintf(m.name, sizeof m.name, "%s", name);
  std::memcpy(m.bytes, p, n);
  m.len = n;
}

// Code points of a UTF-8 text the runner wrote itself (always well formed).
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
    for (int k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(n);
  }
  return out;
}

// The text in UTF-8, UTF-16LE and UTF-32LE.
void add_text(const std::string& name, std::string_view text) {
  add_bytes(name.c_str(), text.data(), text.size());
  std::vector<unsigned char> u16, u32;
  for (char32_t cp : code_points(text)) {
    auto put16 = [&](unsigned v) {
      u16.push_back(static_cast<unsigned char>(v & 0xFF));
      u16.push_back(static_cast<unsigned char>(v >> 8));
    };
    if (cp >= 0x10000) {
      put16(0xD800 + ((cp - 0x10000) >> 10));
      put16(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put16(cp);
    }
    for (int k = 0; k < 4; ++k) u32.push_back(static_cast<unsigned char>(cp >> (8 * k)));
  }
  add_bytes((name + " (UTF-16)").c_str(), u16.data(), u16.size());
  add_bytes((name + " (UTF-32)").c_str(), u32.data(), u32.size());
}

// --- the hook -------------------------------------------------------------------

constexpr std::size_t kPhraseWords = 12;

// Longest run of list words joined by single spaces, reading the block as
// UTF-8 (stride 1), UTF-16LE (2) or UTF-32LE (4) at every alignment.
std::size_t longest_phrase_run(const unsigned char* p, std::size_t n) {
  std::size_t best = 0;
  for (std::size_t stride : {1u, 2u, 4u}) {
    for (std::size_t off = 0; off < stride; ++off) {
      std::size_t run = 0;
      char word[9];
      std::size_t len = 0;
      bool too_long = false;
      auto end_word = [&](bool continues) {
        const bool good = len > 0 && !too_long && vault::bip39::word_index({word, len}) >= 0;
        run = good ? run + 1 : 0;
        if (run > best) best = run;
        if (!continues) run = 0;
        len = 0;
        too_long = false;
      };
      for (std::size_t i = off; i + stride <= n; i += stride) {
        bool plain = true;
        for (std::size_t k = 1; k < stride; ++k) plain = plain && p[i + k] == 0;
        const unsigned char c = plain ? p[i] : 0xFF;
        if (c >= 'a' && c <= 'z') {
          if (len < 8) word[len++] = static_cast<char>(c);
          else too_long = true;
        } else if (len > 0) {
          end_word(c == ' ');
        } else {
          run = 0;
        }
      }
      if (len > 0) end_word(false);
    }
  }
  return best;
}

struct Hit {
  std::size_t size;
  std::uint64_t markers;  // bit i: g_markers[i]
  bool phrase;            // a run of kPhraseWords list words
};
Hit g_hits[512];
std::atomic<std::size_t> g_hit_count{0};

void on_free(const void* block, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(block);
  Hit h{size, 0, false};
  for (std::size_t i = 0; i < g_marker_count; ++i)
    if (::memmem(p, size, g_markers[i].bytes, g_markers[i].len) != nullptr) h.markers |= std::uint64_t{1} << i;
  h.phrase = longest_phrase_run(p, size) >= kPhraseWords;
  if (h.markers == 0 && !h.phrase) return;
  const std::size_t at = g_hit_count.fetch_add(1);
  if (at < std::size(g_hits)) g_hits[at] = h;
}

using SetHook = void (*)(void (*)(const void*, std::size_t));
SetHook g_set_hook = nullptr;

void report() {
  const std::size_t n = std::min(g_hit_count.load(), std::size(g_hits));
  for (std::size_t i = 0; i < n; ++i) {
    std::printf("freed block of %zu bytes holds:", g_hits[i].size);
    const char* sep = " ";
    for (std::size_t m = 0; m < g_marker_count; ++m) {
      if ((g_hits[i].markers >> m & 1) == 0) continue;
      std::printf("%s%s", sep, g_markers[m].name);
      sep = ", ";
    }
    if (g_hits[i].phrase) std::printf("%sa run of %zu phrase words", sep, kPhraseWords);
    std::printf("\n");
  }
  std::printf("blocks %zu\n", g_hit_count.load());
}

// --- calls ------------------------------------------------------------------------

int g_unexpected = 0;

void wipe(std::string& s) {
  vault::secure_wipe(s.data(), s.capacity());
  s.clear();
}

// Sends the concatenated `pieces` as the argument text of `name` and checks
// the answer: `ok` and, unless null, `check` on the payload. Both texts are
// wiped before they are freed.
void call(Instance& w, const char* name, std::initializer_list<std::string_view> pieces, bool ok,
          const std::function<bool(std::string_view)>& check = nullptr) {
  std::size_t len = 0;
  for (std::string_view p : pieces) len += p.size();
  std::string args;
  args.reserve(len);
  for (std::string_view p : pieces) args.append(p);
  const auto pending = w.start_raw(name, args);
  Answer a = w.wait(pending);
  if (a.ok != ok || (check && !check(a.payload))) {
    ++g_unexpected;
    std::fprintf(stderr, "unexpected answer of %s (%s)\n", name, a.ok ? "ok" : "error");
  }
  wipe(args);
  wipe(a.payload);
  wipe(pending->payload);
}

bool is(std::string_view payload, std::string_view want) { return payload == want; }

// The marker secrets. The phrase is the standard test vector of 16 bytes 0x7f.
const std::string kPhrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
// The same phrase as a user might paste it: a full-width first letter and
// ideographic spaces (NFKD makes both plain), framed by no-break spaces.
const std::string kWidePhrase =
    "\u00A0\uFF4Cegal\u3000winner\u3000thank\u3000year\u3000wave\u3000sausage\u3000worth\u3000useful"
    "\u3000legal\u3000winner\u3000thank\u3000yellow\u00A0";
const std::string kPassword = "pw-Q7xK2mZ9vL4nR8tB-long";
const std::string kShortPassword = "Hq3#vZ9p";
const std::string kWrongPassword = "wr0ng-Kp8s";
const std::string kKeyHex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
const std::string kKeyHexUpper = "4C0883A69102937D6231471B5DBB6204FE5129617082792AE468D01A3F362318";

void add_seed_marker() {
  auto seed = vault::bip39::seed_from_phrase(kPhrase, "");
  if (!seed) std::abort();
  add_bytes("seed", seed->data(), seed->size());
}

void add_key_markers() {
  add_text("key", kKeyHex);
  add_text("key (upper case)", kKeyHexUpper);
  std::uint8_t raw[32];
  if (!vault::encoding::hex_decode_into(kKeyHex, raw)) std::abort();
  add_bytes("raw key", raw, sizeof raw);
}

void import_phrase_vault(Instance& w, const std::string& password) {
  call(w, "vault_import", {R"({"mnemonic":")", kPhrase, R"(","password":")", password, R"("})"}, true, [](auto p) {
    return is(p, "null");
  });
}

// A vault sealed under kPassword; the markers of the calls that open it.
void phrase_vault_and_passwords(Instance& w) {
  import_phrase_vault(w, kPassword);
  add_text("password", kPassword);
  add_text("wrong password", kWrongPassword);
  add_seed_marker();
}

// Each scenario: set-up (not watched), then `watched` runs with the hook in
// place until the instance is gone.
struct Scenario {
  const char* name;
  std::function<void(Instance&)> setup;
  std::function<void(Instance&)> watched;
};

std::vector<Scenario> scenarios() {
  return {
      {"vault_unlock",
       &phrase_vault_and_passwords,
       [](Instance& w) {
         call(w, "vault_unlock", {R"({"password":")", kWrongPassword, R"("})"}, false,
              [](auto p) { return is(p, "wrong password"); });
         call(w, "vault_unlock", {R"({"password":")", kPassword, R"("})"}, true, [](auto p) { return is(p, "null"); });
         call(w, "vault_lock", {"{}"}, true);
       }},
      {"vault_import",
       [](Instance&) {
         add_text("phrase", kPhrase);
         add_text("password", kPassword);
         add_seed_marker();
       },
       [](Instance& w) { import_phrase_vault(w, kPassword); }},
      {"vault_import (non-ASCII phrase)",
       [](Instance&) {
         add_text("phrase as typed", kWidePhrase);
         add_text("phrase", kPhrase);
         add_text("password", kShortPassword);
         add_seed_marker();
       },
       [](Instance& w) {
         call(w, "vault_import", {R"({"mnemonic":")", kWidePhrase, R"(","password":")", kShortPassword, R"("})"}, true,
              [](auto p) { return is(p, "null"); });
       }},
      {"vault_import_key",
       [](Instance&) {
         add_key_markers();
         add_text("password", kShortPassword);
       },
       [](Instance& w) {
         // A refused key first (uppercase, one byte too many), then the key.
         call(w, "vault_import_key", {R"({"privateKey":"0X)", kKeyHexUpper, R"(00","password":")", kShortPassword, R"("})"},
              false, [](auto p) { return is(p, "invalid recovery phrase"); });
         call(w, "vault_import_key", {R"({"privateKey":" )", kKeyHex, R"( ","password":")", kShortPassword, R"("})"}, true,
              [](auto p) { return is(p, "null"); });
       }},
      {"set_safe_address",
       &phrase_vault_and_passwords,
       [](Instance& w) {
         const std::string eth = "0x" + std::string(40, '1');
         call(w, "set_safe_address", {R"({"req":{"password":")", kWrongPassword, R"(","eth":")", eth, R"("}})"}, false,
              [](auto p) { return is(p, "wrong password"); });
         call(w, "set_safe_address", {R"({"req":{"password":")", kPassword, R"(","eth":")", eth, R"("}})"}, true,
              [](auto p) { return is(p, "null"); });
       }},
      {"set_safe_address (record sent as a string)",
       [](Instance&) { add_text("password", kPassword); },
       [](Instance& w) {
         call(w, "set_safe_address", {R"({"req":"{\"password\":\")", kPassword, R"(\"}"})"}, false, [](auto p) {
           return p.find(kPassword) == std::string_view::npos && p.starts_with("invalid args `req`");
         });
       }},
      {"vault_change_password",
       [](Instance& w) {
         import_phrase_vault(w, kPassword);
         add_text("old password", kPassword);
         add_text("new password", kShortPassword);
         add_seed_marker();
       },
       [](Instance& w) {
         call(w, "vault_change_password",
              {R"({"req":{"old_password":")", kPassword, R"(","new_password":")", kShortPassword, R"("}})"}, true,
              [](auto p) { return is(p, "null"); });
         call(w, "vault_change_password", {R"({"req":[")", kShortPassword, R"(",")", kPassword, R"("]})"}, true,
              [](auto p) { return is(p, "null"); });
       }},
      {"vault_generate",
       [](Instance&) {},
       [](Instance& w) {
         for (const char* words : {"12", "24"}) {
           call(w, "vault_generate", {R"({"words":)", words, "}"}, true, [&](std::string_view p) {
             if (p.size() < 2 || p.front() != '"' || p.back() != '"') return false;
             const std::string_view phrase = p.substr(1, p.size() - 2);
             const auto spaces = static_cast<std::size_t>(std::count(phrase.begin(), phrase.end(), ' '));
             return vault::bip39::parse_phrase(phrase).has_value() && spaces + 1 == std::stoul(words);
           });
         }
       }},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <scenario>\n", argv[0]);
    return 2;
  }
  g_set_hook = reinterpret_cast<SetHook>(::dlsym(RTLD_DEFAULT, "free_probe_set_hook"));
  if (g_set_hook == nullptr) {
    std::fprintf(stderr, "the free probe is not loaded (LD_PRELOAD)\n");
    return 2;
  }
  for (const Scenario& s : scenarios()) {
    if (s.name != std::string_view(argv[1])) continue;
    {
      TempRoot root;
      std::optional<Instance> w(std::in_place, root.data());
      s.setup(*w);
      g_set_hook(&on_free);
      s.watched(*w);
      w.reset();
      g_set_hook(nullptr);
    }
    report();
    return g_unexpected == 0 ? 0 : 3;
  }
  std::fprintf(stderr, "no scenario %s\n", argv[1]);
  return 2;
}
