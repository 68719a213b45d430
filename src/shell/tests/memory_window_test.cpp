// Secrets left in memory after lock, with the vault driven through the real
// window as a user drives it: a new phrase made and set aside, a phrase
// imported and sealed at the gate,
// locked and unlocked, a signature, the password changed, locked; then the
// wallet forgotten, a private key imported, signed with, its password
// changed and locked. At each scan the window's process waits on its main
// thread while this process reads the whole memory of it and of every
// process it started (the page's engine runs in one of them) through
// /proc/<pid>/mem: the wallet's process must hold no secret at all, the
// page's no argument text holding one.
//
// Neither process may hold a secret of the test's own: the texts are kept
// masked in this program (and so in the window's process, forked from it),
// and the page steps carry only their masked character codes, unmasked in the
// page as a user's typing would put them there. The markers themselves are
// unmasked only in this process, after the fork, at the first scan.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <array>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/memory_scan.h"
#include "vault/bip39.h"
#include "vault/encoding.h"
#include "window_support.h"

using morv::test::Marker;
using nlohmann::json;

namespace {

constexpr char kMask = 0x5a;

// A text kept masked in the program: the plain text exists only where it is
// revealed.
template <std::size_t N>
struct Hidden {
  std::array<char, N - 1> masked{};
  consteval Hidden(const char (&text)[N]) {
    for (std::size_t i = 0; i + 1 < N; ++i) masked[i] = static_cast<char>(text[i] ^ kMask);
  }
  std::string reveal() const {
    std::string s(masked.size(), '\0');
    for (std::size_t i = 0; i < masked.size(); ++i) s[i] = static_cast<char>(masked[i] ^ kMask);
    return s;
  }
  // A page expression that gives the text.
  std::string js() const {
    std::string codes;
    for (char c : masked) codes += (codes.empty() ? "" : ",") + std::to_string(static_cast<unsigned char>(c));
    return "String.fromCharCode(...[" + codes + "].map((c) => c ^ " + std::to_string(kMask) + "))";
  }
};

constexpr Hidden kPhrase("legal winner thank year wave sausage worth useful legal winner thank yellow");
constexpr Hidden kPassword("pw-Q7xK2mZ9vL4nR8tB-long");
constexpr Hidden kNewPassword("Hq3#vZ9p-other");
constexpr Hidden kKeyPassword("kp-4Rt8&Lm2qW");
constexpr Hidden kKeyNewPassword("kq-Zz81!pQ0w");
constexpr Hidden kKeyHex("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");

// The secrets as the page's channel would have written them into an
// argument text: what the page must never build.
std::vector<Marker> argument_texts() {
  using morv::test::text_marker;
  std::vector<Marker> m;
  for (const auto& [key, text] : {std::pair{"mnemonic", kPhrase.reveal()},
                                  {"password", kPassword.reveal()},
                                  {"password", kKeyPassword.reveal()},
                                  {"old_password", kPassword.reveal()},
                                  {"new_password", kNewPassword.reveal()},
                                  {"old_password", kKeyPassword.reveal()},
                                  {"new_password", kKeyNewPassword.reveal()},
                                  {"privateKey", kKeyHex.reveal()}})
    m.push_back(
        text_marker(std::string(key) + " in an argument text", "\"" + std::string(key) + "\":\"" + text + "\""));
  return m;
}

// Every marker of the run, revealed in this process only.
std::vector<Marker> markers() {
  using morv::test::bytes_marker;
  using morv::test::text_marker;
  std::vector<Marker> m;
  const std::string phrase = kPhrase.reveal();
  m.push_back(text_marker("phrase", phrase));
  if (const auto seed = vault::bip39::seed_from_phrase(phrase, "")) m.push_back(bytes_marker("seed", seed->data(), 64));
  for (const auto& [name, text] : {std::pair{"password", kPassword.reveal()},
                                   {"new password", kNewPassword.reveal()},
                                   {"key password", kKeyPassword.reveal()},
                                   {"new key password", kKeyNewPassword.reveal()},
                                   {"key text", kKeyHex.reveal()}})
    m.push_back(text_marker(name, text));
  std::uint8_t key[32];
  if (vault::encoding::hex_decode_into(kKeyHex.reveal(), key)) m.push_back(bytes_marker("private key", key, 32));
  for (Marker& t : argument_texts()) m.push_back(std::move(t));
  return m;
}

// The processes `root` started, and theirs, from /proc.
std::vector<pid_t> descendants(pid_t root) {
  std::vector<pid_t> out, frontier{root};
  while (!frontier.empty()) {
    const pid_t parent = frontier.back();
    frontier.pop_back();
    DIR* d = ::opendir("/proc");
    if (d == nullptr) break;
    while (dirent* e = ::readdir(d)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state;
      pid_t ppid = 0;
      rest >> state >> ppid;
      if (ppid == parent) {
        out.push_back(pid);
        frontier.push_back(pid);
      }
    }
    ::closedir(d);
  }
  return out;
}

std::string process_name(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Scans the window's processes whenever a scan step asks, while that step
// holds the window's main thread.
class Scanner {
 public:
  Scanner() {
    if (::pipe(ask_) != 0 || ::pipe(done_) != 0) std::abort();
    thread_ = std::thread([this] { serve(); });
  }
  ~Scanner() {
    const Request stop{0, 0};
    (void)!::write(ask_[1], &stop, sizeof stop);
    thread_.join();
    for (int fd : {ask_[0], ask_[1], done_[0], done_[1]}) ::close(fd);
  }

  // A step that has the window's processes scanned; its answer is the scan's
  // number (the findings are kept here).
  // The page's title, when set, is the masked character codes of a phrase
  // the wallet made (see kGenerate): it is looked for too.
  wintest::Step step(std::string name) {
    const int ask = ask_[1], done = done_[0];
    return {std::move(name), "", [ask, done](GtkWindow*, WebKitWebView* view) {
              const char* title = webkit_web_view_get_title(view);
              const std::string codes = title ? title : "";
              const Request r{::getpid(), codes.size()};
              char c = 0;
              const bool ok = ::write(ask, &r, sizeof r) == sizeof r &&
                              ::write(ask, codes.data(), codes.size()) == static_cast<ssize_t>(codes.size()) &&
                              ::read(done, &c, 1) == 1;
              return json(ok ? static_cast<int>(c) : -1);
            }};
  }

  // What scan `i` found, each line headed by the process it was found in.
  std::vector<std::string> found(std::size_t i) {
    std::lock_guard g(m_);
    return i < scans_.size() ? scans_[i] : std::vector<std::string>{"no such scan"};
  }

 private:
  void serve() {
    std::vector<Marker> all, texts;
    for (;;) {
      Request r{};
      if (::read(ask_[0], &r, sizeof r) != sizeof r || r.pid == 0) return;
      const pid_t pid = r.pid;
      std::string codes(r.title_size, '\0');
      if (::read(ask_[0], codes.data(), codes.size()) != static_cast<ssize_t>(codes.size())) return;
      if (all.empty()) {  // after the fork: the window's process never had them
        all = markers();
        texts = argument_texts();
        std::string phrase;
        for (std::istringstream in(codes); std::getline(in, codes, ',');)
          phrase += static_cast<char>(std::atoi(codes.c_str()) ^ kMask);
        if (!phrase.empty()) all.push_back(morv::test::text_marker("generated phrase", phrase));
      }
      // The wallet's process holds none of them. The page keeps the texts
      // typed into its fields in its own heap, beyond its reach to wipe; it
      // only never writes them into an argument text.
      std::vector<std::string> lines;
      for (const std::string& f : morv::test::scan_memory(pid, all)) lines.push_back("wallet: " + f);
      int pages = 0;
      for (const pid_t p : descendants(pid)) {
        const std::string who = process_name(p);
        pages += who.starts_with("WebKitWebProces");
        for (const std::string& f : morv::test::scan_memory(p, texts)) lines.push_back(who + ": " + f);
      }
      if (pages == 0) lines.push_back("no web process found");
      char n = 0;
      {
        std::lock_guard g(m_);
        scans_.push_back(std::move(lines));
        n = static_cast<char>(scans_.size() - 1);
      }
      (void)!::write(done_[1], &n, 1);
    }
  }

  struct Request {
    pid_t pid;
    std::size_t title_size;
  };
  int ask_[2], done_[2];
  std::mutex m_;
  std::vector<std::vector<std::string>> scans_;
  std::thread thread_;
};

// A page step that waits for the unlocked header, answering the error shown
// instead if one comes first.
std::string until_unlocked(const std::string& what) {
  return "await waitFor(() => document.querySelector('.account-switcher') || document.querySelector('.vault-gate "
         "[role=\"alert\"]:not(:empty)'), '" +
         what +
         "');\n return document.querySelector('.account-switcher') ? 'unlocked' : "
         "document.querySelector('.vault-gate [role=\"alert\"]').textContent;";
}

// At the set-up gate: a phrase made by the wallet, shown, and left for
// another mode (the gate drops it); its masked character codes go into the
// page's title for the scan.
const std::string kGenerate = std::string(R"JS(
  await waitFor('.vault-gate[data-vault-state="absent"]', 'the set-up gate');
  await click('12 words');
  await click('Generate recovery phrase');
  const shown = await waitFor(() => { const t = document.querySelector('textarea[readonly]');
    return t && t.value.trim().split(/\s+/).length === 12 && t; }, 'the new phrase');
  document.title = [...shown.value.trim()].map((c) => c.charCodeAt(0) ^ )JS") +
                              std::to_string(kMask) + R"JS().join(',');
  return 'generated';)JS";

const char* const kLock = R"JS(
  document.querySelector('button[aria-label^="Lock"]').click();
  await waitFor('.vault-gate[data-vault-state="locked"]', 'the locked gate');
  return 'locked';)JS";

// Signs with the active account as a send does (no network: the hash of the
// signed transaction), then changes the vault's password from `from` to `to`.
std::string sign_then_change(const std::string& from, const std::string& to) {
  return R"JS(
  const ipc = window.__MORV_IPC__;
  const bytes = (t) => new TextEncoder().encode(t);
  const address = await ipc.invoke('eth_address', {});
  const hash = await ipc.invoke('eth_tx_hash', {req: {chain_id: '1', nonce: '0', max_priority_fee_per_gas: '1',
    max_fee_per_gas: '2', gas_limit: '21000', to: address, value: '1', data: '0x'}});
  const changed = await ipc.invoke('vault_change_password', {req: {old_password: bytes()JS" +
         from + "), new_password: bytes(" + to + R"JS()}}).then(() => 'changed', (e) => e);
  return {signed: /^0x[0-9a-f]{64}$/.test(hash), changed};)JS";
}

TEST(WindowMemory, no_phrase_key_or_password_is_left_in_the_wallet_process_after_lock) {
  Scanner scanner;
  wintest::Run run;
  run.data_home = wintest::temp_dir("memory");
  run.setup_child = wintest::same_device(run.data_home);
  const std::string P = kPassword.js(), P2 = kNewPassword.js(), K = kKeyPassword.js(), K2 = kKeyNewPassword.js();
  run.steps = {
      wintest::page_step("generate", kGenerate),
      wintest::page_step("import", R"JS(
        await waitFor('.vault-gate[data-vault-state="absent"]', 'the set-up gate');
        await click('Import phrase');
        type(await waitFor('textarea[aria-label="Recovery phrase"]', 'the phrase field'), )JS" +
                                       kPhrase.js() + ");" + wintest::seal_with(P) +
                                       until_unlocked("the unlocked header")),
      wintest::page_step("lock", kLock),
      wintest::page_step("unlock", "await unlock(" + P + "); return 'unlocked';"),
      wintest::page_step("sign", sign_then_change(P, P2)),
      scanner.step("scan while unlocked"),
      wintest::page_step("lock again", kLock),
      scanner.step("scan after lock"),
      // The wallet forgotten at the gate, a private key imported in its place.
      wintest::page_step("key import", R"JS(
        await click('lost your password? forget this wallet');
        type(await waitFor(() => byPlaceholder('FORGET'), 'the forget field'), 'FORGET');
        await click('Forget wallet');
        await waitFor('.vault-gate[data-vault-state="absent"]', 'the set-up gate');
        await click('Import private key');
        type(await waitFor(() => byPlaceholder('64 hex characters (0x optional)'), 'the key field'), )JS" +
                                           kKeyHex.js() + R"JS();
        type(byPlaceholder('password (min 8)'), )JS" +
                                           K + R"JS();
        type(byPlaceholder('confirm password'), )JS" +
                                           K + R"JS();
        await click('Import key & unlock');
        )JS" + until_unlocked("the unlocked header")),
      wintest::page_step("key sign", sign_then_change(K, K2)),
      wintest::page_step("key lock", kLock),
      scanner.step("scan after the key's lock"),
  };
  auto out = wintest::run_in_window(run);
  ASSERT_TRUE(out.failure.empty()) << out.failure;
  const json& a = out.answers;
  ASSERT_EQ(a["generate"], "generated") << a.dump();
  ASSERT_EQ(a["import"], "unlocked") << a.dump();
  ASSERT_EQ(a["unlock"], "unlocked") << a.dump();
  ASSERT_EQ(a["sign"], json({{"signed", true}, {"changed", "changed"}})) << a.dump();
  ASSERT_EQ(a["key import"], "unlocked") << a.dump();
  ASSERT_EQ(a["key sign"], json({{"signed", true}, {"changed", "changed"}})) << a.dump();
  ASSERT_EQ(a["key lock"], "locked") << a.dump();

  // The control: while unlocked the wallet holds the seed, so the scan sees
  // the memory where the secrets are.
  const auto unlocked = scanner.found(a["scan while unlocked"].get<int>());
  EXPECT_TRUE(morv::test::found_marker(unlocked, "wallet: seed")) << testing::PrintToString(unlocked);
  for (const char* after : {"scan after lock", "scan after the key's lock"}) {
    const auto found = scanner.found(a[after].get<int>());
    EXPECT_TRUE(found.empty()) << after << ": " << testing::PrintToString(found);
  }
}

}  // namespace
