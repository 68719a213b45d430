// The vault and account commands end to end: the real dispatcher and command
// table over a private data directory, with a manual clock and an injected
// machine identity.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "vault_commands_harness.h"
#include "lib/accounts/records.h"
#include "vault/encoding.h"
#include "vault/keys.h"

namespace vault_commands_test {
namespace {

using namespace std::chrono_literals;

// Calls the vault and account commands by name, as the page does, and checks the exact JSON or
// error text they answer. The tests share a pattern: a private directory, an instance over it, an
// import that leaves the wallet locked, then an unlock. From there two sources of state matter,
// the files on disk and the wallet held in memory, and the tests tell which one a command reads.
// The lock epoch and the manual clock show when the held wallet was dropped or switched.
Json req_change(std::string_view old_pw, std::string_view new_pw) {
  return {{"req", {{"old_password", old_pw}, {"new_password", new_pw}}}};
}

// Splits on any whitespace, so doubled or trailing spaces do not change the count.
std::size_t word_count(const std::string& s) {
  std::istringstream in(s);
  std::string w;
  std::size_t n = 0;
  while (in >> w) ++n;
  return n;
}

// The whole string has to match, so capitals, a 0x prefix or a 65th digit fail.
bool is_hex64(const Json& j) {
  return j.is_string() && std::regex_match(j.get<std::string>(), std::regex("[0-9a-f]{64}"));
}

TEST(VaultCommands, the_whole_life_of_a_wallet) {
  TempRoot root;
  Instance w(root.data());

  const Json phrase = w.value("vault_generate", {{"words", 12}});
  ASSERT_TRUE(phrase.is_string()) << phrase;
  EXPECT_EQ(word_count(phrase.get<std::string>()), 12u);
  EXPECT_EQ(word_count(w.value("vault_generate", {{"words", 24}}).get<std::string>()), 24u);
  EXPECT_FALSE(fs::exists(root.data()));  // generating stores nothing
  EXPECT_EQ(w.value("vault_status"), false);
  // Without a vault the answer is false even though the machine identity is readable.
  EXPECT_EQ(w.value("device_can_sign"), false);

  EXPECT_EQ(w.value("vault_import", {{"mnemonic", phrase}, {"password", "first pw"}}), nullptr);
  EXPECT_EQ(w.value("vault_status"), true);
  EXPECT_EQ(w.value("device_can_sign"), true);
  // An import stores the wallet but does not hold it open. An unlock has to follow.
  EXPECT_EQ(w.value("vault_unlocked"), false);

  // The list reads the plain files, locked or not, keys in their fixed order.
  const Json first = w.value("accounts_list");
  ASSERT_EQ(first.size(), 1u) << first;
  // The match is on the text, so it also holds the order of the keys, which a comparison of parsed
  // objects may not.
  EXPECT_TRUE(std::regex_match(first[0].dump(),
                               std::regex(R"(\{"index":0,"label":"Account 1","morv_address":"morv1[0-9a-z]{38}",)"
                                          R"("eth_address":"0x[0-9a-fA-F]{40}","active":true,"hidden":false\})")))
      << first[0].dump();

  EXPECT_EQ(w.value("vault_unlock", {{"password", "first pw"}}), nullptr);
  EXPECT_EQ(w.value("vault_unlocked"), true);
  // This address comes from the held wallet and the list's from the file. The two must agree.
  EXPECT_EQ(w.value("account_address", {{"prefix", "morv"}}), first[0]["morv_address"]);

  // The label is stored without its outer spaces.
  const Json savings = w.value("account_add", {{"label", " Savings "}});
  EXPECT_EQ(savings["index"], 1);
  EXPECT_EQ(savings["label"], "Savings");
  EXPECT_EQ(savings["active"], false);
  EXPECT_EQ(savings["hidden"], false);
  const Json third = w.value("account_add", {{"label", ""}});
  EXPECT_EQ(third["index"], 2);
  // An empty label is replaced by one numbered from 1, so index 2 becomes Account 3.
  EXPECT_EQ(third["label"], "Account 3");
  EXPECT_EQ(w.value("account_set_label", {{"index", 2}, {"label", "Trading"}}), nullptr);
  EXPECT_EQ(w.value("account_retire", {{"index", 2}, {"hidden", true}}), nullptr);

  Json list = w.value("accounts_list");
  ASSERT_EQ(list.size(), 3u) << list;
  EXPECT_EQ(list[0]["active"], true);  // adding does not select
  // Adding an account answers the same view the list gives later, so the page can use either.
  EXPECT_EQ(list[1], savings);
  EXPECT_EQ(list[2]["label"], "Trading");
  EXPECT_EQ(list[2]["hidden"], true);
  EXPECT_EQ(list[2]["morv_address"], third["morv_address"]);

  // Kept as the base for the counts below, which depend on the exact sequence of commands. Unlocks
  // and the password change do not move the epoch, so inserting another select or lock would shift
  // the expected values.
  const std::uint64_t epoch = w.state().lock_epoch();
  EXPECT_EQ(w.value("account_select", {{"index", 1}}), nullptr);
  EXPECT_EQ(w.state().lock_epoch(), epoch + 1);
  EXPECT_EQ(w.value("vault_unlocked"), true);  // a switch does not lock
  // The held wallet follows the switch at once, without the password being given again.
  EXPECT_EQ(w.value("account_address", {{"prefix", "morv"}}), savings["morv_address"]);
  EXPECT_EQ(w.value("view_address", {{"prefix", "morv"}}), savings["morv_address"]);
  // Taken while account 1 is selected. It is compared again after a password change and after a
  // fresh import, where the first account is active, so it must depend on neither the password nor
  // the selection.
  const Json requester = w.value("streaming_requester_public_key");
  EXPECT_TRUE(is_hex64(requester)) << requester;

  EXPECT_EQ(w.value("vault_lock"), nullptr);
  EXPECT_EQ(w.state().lock_epoch(), epoch + 2);
  EXPECT_EQ(w.value("vault_unlocked"), false);
  EXPECT_EQ(w.error("account_address", {{"prefix", "morv"}}), "vault is locked");
  // Unlike account_address, this one answers from the files and works while locked.
  EXPECT_EQ(w.value("view_address", {{"prefix", "morv"}}), savings["morv_address"]);
  EXPECT_EQ(w.value("accounts_list")[1]["active"], true);

  // The next unlock takes the selected account from the file.
  EXPECT_EQ(w.value("vault_unlock", {{"password", "first pw"}}), nullptr);
  EXPECT_EQ(w.value("account_address", {{"prefix", "morv"}}), savings["morv_address"]);

  // A password change leaves the held wallet unlocked.
  EXPECT_EQ(w.value("vault_change_password", req_change("first pw", "second pw")), nullptr);
  EXPECT_EQ(w.value("vault_unlocked"), true);
  EXPECT_EQ(w.value("vault_lock"), nullptr);
  // The change replaced the old password instead of adding a second one.
  EXPECT_EQ(w.error("vault_unlock", {{"password", "first pw"}}), "wrong password");
  EXPECT_EQ(w.value("vault_unlock", {{"password", "second pw"}}), nullptr);
  EXPECT_EQ(w.value("streaming_requester_public_key"), requester);

  // Deleting works with the wallet still open, and drops the held wallet along with the files.
  EXPECT_EQ(w.value("vault_delete"), nullptr);
  EXPECT_EQ(w.value("vault_status"), false);
  EXPECT_EQ(w.value("vault_unlocked"), false);
  EXPECT_EQ(w.state().lock_epoch(), epoch + 4);  // select, two locks, delete
  // The lock file of the streaming recovery stays behind, so an emptied wallet does not mean an
  // empty directory.
  EXPECT_TRUE(fs::exists(root.data() / "vault.streaming-recovery.lock"));
  EXPECT_EQ(w.value("accounts_list"), Json::array());
  EXPECT_EQ(w.error("view_address", {{"prefix", "morv"}}), "address encoding failed");

  // The same phrase under another password gives the same requester key.
  EXPECT_EQ(w.value("vault_import", {{"mnemonic", phrase}, {"password", "third"}}), nullptr);
  EXPECT_EQ(w.value("vault_unlock", {{"password", "third"}}), nullptr);
  EXPECT_EQ(w.value("streaming_requester_public_key"), requester);
}

// Starting states for the table of fixed answers. A record is a file in the streaming recovery
// directory, with or without a vault beside it.
enum class Given { no_vault, locked, unlocked, key_unlocked, record, record_no_vault };

// Brings a new instance into the wanted state through real commands. A failed assertion ends this
// helper but not the caller, whose cases then run in the wrong state and fail too.
void prepare(Instance& w, const fs::path& data, Given s) {
  if (s == Given::no_vault) return;
  if (s == Given::key_unlocked) {
    ASSERT_EQ(w.value("vault_import_key", {{"privateKey", kKeyHex}, {"password", "pw"}}), nullptr);
  } else if (s != Given::record_no_vault) {
    ASSERT_EQ(w.value("vault_import", {{"mnemonic", kPhrase}, {"password", "pw"}}), nullptr);
  }
  // The record is written after the import, because an outstanding record makes an import fail.
  // Its content is just "x": the presence of the file is enough to block.
  if (s == Given::record || s == Given::record_no_vault)
    write_text(data / "vault.streaming-recovery" / (std::string(64, 'a') + ".bin"), "x");
  if (s == Given::unlocked || s == Given::key_unlocked) {
    ASSERT_EQ(w.value("vault_unlock", {{"password", "pw"}}), nullptr);
  }
}

// accounts_list writes its answer itself; it must be, byte for byte, what
// the result writer writes of the same AccountViews (the member list the
// interface's types are checked against), whatever the labels hold.
TEST(VaultCommands, the_account_list_is_what_the_result_writer_writes_of_each_view) {
  TempRoot root;
  Instance w(root.data());
  const std::string id = "00112233445566778899aabbccddeeff00112233";
  // Written by hand to hold what the commands would not produce themselves: an active index that
  // is not the position, escaped and raw characters in labels, hex in capitals, the largest 32-bit
  // index, and ids that are not hex, of odd length or empty.
  const std::string file =
      R"({"active":7,"accounts":[)"
      R"({"index":0,"label":"Account 1","cosmos_id_hex":")" +
      id +
      R"(","eth_addr":null},)"
      R"({"index":7,"label":"quote \" back \\ slash \/ tab \t nul \u0000 del \u007f","cosmos_id_hex":")" +
      id +
      R"(","eth_addr":"0x52908400098527886E0F7030069857D2E4169EE7","hidden":true},)"
      R"({"index":3,"label":"Épargne ☃ \ud83d\ude00 \u2028","cosmos_id_hex":"00112233445566778899AABBCCDDEEFF00112233"},)"
      R"({"index":4294967295,"label":"","cosmos_id_hex":"not hex"},)"
      R"({"index":9,"label":"odd","cosmos_id_hex":"001"},)"
      R"({"index":10,"label":"empty id","cosmos_id_hex":""}],"safe":null})";
  write_text(root.data() / "vault.accounts.json", file);
  // Works out the expected address apart from the command. An id that cannot be decoded or encoded
  // gives an empty address, and the account stays in the list.
  const auto address = [](std::string_view hex) -> std::string {
    const auto bytes = vault::encoding::hex_decode(hex);
    if (!bytes) return "";
    auto text = vault::address_from_id_bytes(*bytes, "morv");
    return text ? *text : std::string();
  };
  const Json parsed = Json::parse(file);
  Json want = Json::array();
  // The active flag compares the stored index with the active index. Here index 7 stands at
  // position 1, so comparing positions would mark the wrong account.
  for (const Json& a : parsed["accounts"]) {
    morv::AccountView view{a["index"].get<std::uint32_t>(),
                           a["label"].get<std::string>(),
                           address(a["cosmos_id_hex"].get<std::string>()),
                           std::nullopt,
                           a["index"] == parsed["active"],
                           a.value("hidden", false)};
    // A null and a missing Ethereum address both leave the field empty.
    if (a.contains("eth_addr") && a["eth_addr"].is_string()) view.eth_address = a["eth_addr"].get<std::string>();
    want.push_back(morv::write_record(view));
  }
  // No indentation, characters beyond ASCII written as they are, and bytes that are not valid
  // UTF-8 replaced instead of raising an exception.
  const std::string want_text = want.dump(-1, ' ', false, Json::error_handler_t::replace);
  // These two check the expectation itself, so that a broken helper cannot agree with a broken
  // command.
  ASSERT_EQ(want[2]["morv_address"], want[0]["morv_address"]);  // either letter case of hex
  ASSERT_EQ(want[3]["morv_address"], "");
  for (int read = 0; read < 2; ++read) {  // the second read finds the file's text remembered
    const Answer a = w.call("accounts_list");
    ASSERT_TRUE(a.ok) << a.payload;
    EXPECT_EQ(a.payload, want_text);
  }
}

// The part of the list a call asks for, by position in the list: from a
// position, a number of them at most, or that many around the active
// account, which sits in their middle where the list allows.
TEST(VaultCommands, the_account_list_answers_the_part_asked_for) {
  TempRoot root;
  Instance w(root.data());
  const std::string id = "00112233445566778899aabbccddeeff00112233";
  // Ten accounts whose indexes are not their positions.
  const auto write_list = [&](int active) {
    std::string file = R"({"active":)" + std::to_string(active) + R"(,"accounts":[)";
    // Indexes run down from 30 in steps of 3, so position 5 has index 15. A command that mixed up
    // the two would answer other accounts.
    for (int i = 0; i < 10; ++i)
      file += std::string(i ? "," : "") + R"({"index":)" + std::to_string(30 - 3 * i) +
              R"(,"label":"a","cosmos_id_hex":")" + id + R"("})";
    write_text(root.data() / "vault.accounts.json", file + R"(],"safe":null})");
  };
  const auto positions = [](const Json& list) {
    std::vector<int> out;
    // Turns an index back into its position: index 15 gives (30 - 15) / 3, which is 5.
    for (const Json& a : list) out.push_back((30 - a["index"].get<int>()) / 3);
    return out;
  };
  // With "from", the part starts there and is cut off at the end of the list: from 8 with size 5
  // gives two accounts. With a size alone, the part starts half the size, rounded down, before the
  // active account: position 5 and size 4 start at 3. At an edge it is moved instead of cut, so
  // position 9 with size 3 starts at 7. A null counts as not given, and with no active account the
  // part starts at 0.
  const struct {
    int active;  // index, not position; 99: none of them
    Json args;
    std::vector<int> want;
  } cases[] = {
      {30, Json::object(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {30, {{"from", 7}}, {7, 8, 9}},
      {30, {{"from", 3}, {"size", 2}}, {3, 4}},
      {30, {{"from", 8}, {"size", 5}}, {8, 9}},
      {30, {{"from", 10}, {"size", 5}}, {}},
      {30, {{"from", 4000000000u}}, {}},
      {30, {{"size", 0}}, {}},
      {30, {{"from", nullptr}, {"size", nullptr}}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      // around the active account (position 5, index 15)
      {15, {{"size", 3}}, {4, 5, 6}},
      {15, {{"size", 4}}, {3, 4, 5, 6}},
      {15, {{"size", 10}}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {15, {{"size", 50}}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      // near an end, the part stays whole
      {30, {{"size", 3}}, {0, 1, 2}},
      {27, {{"size", 4}}, {0, 1, 2, 3}},
      {3, {{"size", 3}}, {7, 8, 9}},
      {99, {{"size", 3}}, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.active) + " " + c.args.dump());
    // The same instance sees the file change between cases, so a list remembered from an earlier
    // text has to give way to the new one.
    write_list(c.active);
    const Json list = w.value("accounts_list", c.args);
    EXPECT_EQ(positions(list), c.want);
    // With 99 as the active index no account matches, and all flags in the part must be false.
    for (const Json& a : list) EXPECT_EQ(a["active"], a["index"] == c.active);
  }
  // A negative or quoted number is refused with an error and not taken as absent.
  EXPECT_EQ(w.error("accounts_list", {{"size", -1}}),
            "invalid args `size` for command `accounts_list`: invalid value: integer, expected u64");
  EXPECT_EQ(w.error("accounts_list", {{"from", "1"}}),
            "invalid args `from` for command `accounts_list`: invalid type: string, expected u64");
}

TEST(VaultCommands, answer_the_fixed_texts) {
  const std::string bad_phrase(
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon");
  const std::string locked = "vault is locked";
  const std::string wrong = "wrong password";
  const std::string exists = "a vault already exists on this device";
  const std::string invalid = "invalid recovery phrase";
  const std::string no_vault = "no vault on this device";
  const std::string not_found = "account not found";
  const std::string encoding = "address encoding failed";
  const std::string outstanding =
      "streaming recovery is still outstanding; this vault cannot be removed or replaced yet";
  // Neighbouring cases with the same setup share one instance, so their order counts: the failed
  // unlock is followed by a look at the wallet it must have kept. The answers also fix which check
  // comes first. With a vault present, an unreadable key or phrase is answered with the existing
  // vault. A request may be an array of its fields: two fit the password change, while two of
  // three for the safe address fail before the missing vault is noticed.
  const struct {
    Given setup;
    std::string name;
    Json args;
    bool ok;
    std::string answer;  // error text, or the JSON text of the result
  } cases[] = {
      {Given::no_vault, "vault_status", {}, true, "false"},
      {Given::no_vault, "vault_unlocked", {}, true, "false"},
      {Given::no_vault, "vault_keep_alive", {}, true, "0"},
      {Given::no_vault, "vault_lock", {}, true, "null"},
      {Given::no_vault, "vault_delete", {}, true, "null"},
      {Given::no_vault, "device_can_sign", {}, true, "false"},
      {Given::no_vault, "accounts_list", {}, true, "[]"},
      {Given::no_vault, "get_safe_address", {}, true, R"({"cosmos":null,"eth":null})"},
      {Given::no_vault, "vault_generate", {{"words", 0}}, false, invalid},
      {Given::no_vault, "vault_generate", {{"words", 15}}, false, invalid},
      {Given::no_vault, "vault_generate", {{"words", 25}}, false, invalid},
      {Given::no_vault, "vault_import", {{"mnemonic", bad_phrase}, {"password", "pw"}}, false, invalid},
      {Given::no_vault, "vault_import_key", {{"privateKey", kKeyHex.substr(1)}, {"password", "pw"}}, false, invalid},
      {Given::no_vault, "vault_import_key", {{"privateKey", std::string(64, '0')}, {"password", "pw"}}, false, invalid},
      {Given::no_vault, "vault_unlock", {{"password", "pw"}}, false, no_vault},
      {Given::no_vault, "vault_change_password", req_change("a", "b"), false, no_vault},
      {Given::no_vault, "vault_change_password", {{"req", {"a", "b"}}}, false, no_vault},
      {Given::no_vault, "set_safe_address", {{"req", {{"password", "pw"}}}}, false, no_vault},
      {Given::no_vault,
       "set_safe_address",
       {{"req", {nullptr, nullptr}}},
       false,
       "invalid args `req` for command `set_safe_address`: invalid length 2, expected struct SetSafeRequest with 3 "
       "elements"},
      {Given::no_vault, "view_address", {{"prefix", "morv"}}, false, encoding},
      {Given::no_vault, "account_select", {{"index", 0}}, false, not_found},
      {Given::no_vault, "account_set_label", {{"index", 0}, {"label", "x"}}, false, not_found},
      {Given::no_vault, "account_retire", {{"index", 0}, {"hidden", false}}, false, not_found},
      {Given::no_vault, "account_add", {{"label", "x"}}, false, locked},
      {Given::no_vault, "account_address", {{"prefix", "morv"}}, false, locked},
      {Given::no_vault, "streaming_requester_public_key", {}, false, locked},

      {Given::locked, "vault_status", {}, true, "true"},
      {Given::locked, "device_can_sign", {}, true, "true"},
      {Given::locked, "vault_import", {{"mnemonic", kPhrase}, {"password", "pw"}}, false, exists},
      {Given::locked, "vault_import_key", {{"privateKey", "zz"}, {"password", "pw"}}, false, exists},
      {Given::locked, "vault_unlock", {{"password", "Pw"}}, false, wrong},
      {Given::locked, "vault_unlock", {{"password", ""}}, false, wrong},
      {Given::locked, "vault_change_password", req_change("pw ", "new"), false, wrong},
      {Given::locked, "set_safe_address", {{"req", {{"password", "PW"}, {"cosmos", "x"}}}}, false, wrong},
      {Given::locked,
       "set_safe_address",
       {{"req", {{"password", "pw"}, {"cosmos", "{own}"}}}},
       false,
       "the safe address must not be one of your own accounts"},
      {Given::locked, "set_safe_address", {{"req", {{"password", "pw"}, {"eth", "0x123"}}}}, false, encoding},
      {Given::locked, "set_safe_address", {{"req", {{"password", "pw"}, {"cosmos", ""}, {"eth", " "}}}}, true, "null"},
      {Given::locked, "get_safe_address", {}, true, R"({"cosmos":null,"eth":null})"},
      {Given::locked, "account_retire", {{"index", 0}, {"hidden", true}}, false, not_found},
      {Given::locked, "account_retire", {{"index", 0}, {"hidden", false}}, true, "null"},
      {Given::locked, "account_select", {{"index", 7}}, false, not_found},
      {Given::locked, "account_select", {{"index", 0}}, true, "null"},
      {Given::locked, "account_add", {{"label", "x"}}, false, locked},
      {Given::locked, "account_address", {{"prefix", "morv"}}, false, locked},
      {Given::locked, "view_address", {{"prefix", "MORV"}}, false, encoding},
      {Given::locked, "vault_keep_alive", {}, true, "0"},

      {Given::unlocked, "vault_unlocked", {}, true, "true"},
      {Given::unlocked, "vault_keep_alive", {}, true, "300"},
      {Given::unlocked, "vault_import", {{"mnemonic", bad_phrase}, {"password", "pw"}}, false, exists},
      {Given::unlocked, "account_address", {{"prefix", "no-dash"}}, false, encoding},
      {Given::unlocked, "vault_unlock", {{"password", "nope"}}, false, wrong},
      {Given::unlocked, "vault_unlocked", {}, true, "true"},  // the failed unlock kept the wallet

      {Given::key_unlocked,
       "account_add",
       {{"label", "x"}},
       false,
       "this vault holds a single imported private key, which has no further accounts to derive"},
      {Given::key_unlocked, "account_select", {{"index", 1}}, false, not_found},

      {Given::record, "vault_import", {{"mnemonic", kPhrase}, {"password", "pw"}}, false, exists},
      {Given::record, "vault_delete", {}, false, outstanding},
      {Given::record, "vault_status", {}, true, "true"},
      {Given::record_no_vault, "vault_import", {{"mnemonic", kPhrase}, {"password", "pw"}}, false, outstanding},
      {Given::record_no_vault, "vault_import_key", {{"privateKey", kKeyHex}, {"password", "pw"}}, false, outstanding},
  };

  std::unique_ptr<TempRoot> root;
  std::unique_ptr<Instance> w;
  // Empty at first, so the first case builds its setup.
  std::optional<Given> current;
  std::string own;
  for (const auto& c : cases) {
    // A new setup begins only where the state changes from one row to the next. Splitting a group
    // would start the later rows from a new directory.
    if (current != c.setup) {
      // The instance goes before the directory it works in is replaced.
      w.reset();
      root = std::make_unique<TempRoot>();
      w = std::make_unique<Instance>(root->data());
      prepare(*w, root->data(), c.setup);
      current = c.setup;
      // The wallet's own address is known only once the setup has run, so the table carries a
      // marker for it. Without a vault the call fails and the text stays empty.
      Answer a = w->call("view_address", {{"prefix", "morv"}});
      own = a.ok ? Json::parse(a.payload).get<std::string>() : "";
      // Bech32 also allows an address all in capitals. Asking in that form shows that the check
      // for own accounts compares the account and not the spelling.
      for (char& ch : own) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    // Rows with empty braces hold a null, which has to become an empty object before the call.
    std::string args = c.args.is_null() ? "{}" : c.args.dump();
    if (auto at = args.find("{own}"); at != std::string::npos) args.replace(at, 5, own);
    Answer a = w->call(c.name, Json::parse(args));
    EXPECT_EQ(a.ok, c.ok) << c.name << " " << args << ": " << a.payload;
    // For a success this compares the JSON text, so a null result is the word null.
    EXPECT_EQ(a.payload, c.answer) << c.name << " " << args;
  }
}

TEST(VaultCommands, another_machine_identity_makes_the_device_view_only) {
  TempRoot root;
  Instance w(root.data());
  ASSERT_EQ(w.value("vault_import", {{"mnemonic", kPhrase}, {"password", "pw"}}), nullptr);
  // The unlock has to happen while the identity still matches. After the change the same password
  // is refused.
  ASSERT_EQ(w.value("vault_unlock", {{"password", "pw"}}), nullptr);
  const Json address = w.value("view_address", {{"prefix", "morv"}});

  root.set_machine("ffffffffffffffffffffffffffffffff\n");
  EXPECT_EQ(w.value("device_can_sign"), false);
  EXPECT_EQ(w.value("vault_status"), true);
  // The device check comes first, even with a wallet held.
  EXPECT_EQ(w.error("account_add", {{"label", "x"}}),
            "adding an account needs a signing-capable device — machine identity is uncertain (view-only).");
  EXPECT_EQ(w.value("accounts_list").size(), 1u);
  EXPECT_EQ(w.value("vault_lock"), nullptr);
  EXPECT_EQ(w.error("account_add", {{"label", "x"}}),
            "adding an account needs a signing-capable device — machine identity is uncertain (view-only).");
  // The right password is answered as wrong: the text does not tell a foreign machine from a
  // mistyped password.
  EXPECT_EQ(w.error("vault_unlock", {{"password", "pw"}}), "wrong password");
  // Reading the address needs neither the identity nor an open wallet.
  EXPECT_EQ(w.value("view_address", {{"prefix", "morv"}}), address);

  // The old identity brings signing back, so the view-only state had changed nothing on disk that
  // matters.
  root.set_machine("0123456789abcdef0123456789abcdef\n");
  EXPECT_EQ(w.value("device_can_sign"), true);
  EXPECT_EQ(w.value("vault_unlock", {{"password", "pw"}}), nullptr);
  // A missing device key is just as uncertain.
  fs::remove(root.data() / "vault.key");
  // This time the identity matches and the loss of the key file alone is enough.
  EXPECT_EQ(w.value("device_can_sign"), false);
  EXPECT_EQ(w.error("vault_unlock", {{"password", "pw"}}), "wrong password");
}

TEST(VaultCommands, a_private_key_wallet_has_one_account) {
  TempRoot root;
  Instance w(root.data());
  // The key is accepted with outer spaces and a capital 0X in front, and the password may be
  // empty.
  ASSERT_EQ(w.value("vault_import_key", {{"privateKey", " 0X" + std::string(kKeyHex) + " "}, {"password", ""}}),
            nullptr);
  const Json list = w.value("accounts_list");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["label"], "Imported key");
  // The key's Ethereum address (the well-known address of this test key).
  EXPECT_EQ(list[0]["eth_address"], "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23");
  ASSERT_EQ(w.value("vault_unlock", {{"password", ""}}), nullptr);
  EXPECT_EQ(w.value("account_address", {{"prefix", "morv"}}), list[0]["morv_address"]);
  // The wallet is open here, so the refusal comes from the kind of wallet and not from the lock.
  EXPECT_EQ(w.error("account_add", {{"label", "more"}}),
            "this vault holds a single imported private key, which has no further accounts to derive");
  // The refused add must leave the accounts file as it was.
  EXPECT_EQ(w.value("accounts_list"), list);
  // The account at index 0 cannot be hidden, and the answer is the same as for an index that does
  // not exist.
  EXPECT_EQ(w.error("account_retire", {{"index", 0}, {"hidden", true}}), "account not found");
  EXPECT_TRUE(is_hex64(w.value("streaming_requester_public_key")));
}

TEST(VaultCommands, the_auto_lock_runs_between_commands) {
  TempRoot root;
  Instance w(root.data());
  ASSERT_EQ(w.value("vault_import", {{"mnemonic", kPhrase}, {"password", "pw"}}), nullptr);
  ASSERT_EQ(w.value("vault_unlock", {{"password", "pw"}}), nullptr);

  // Idle limit: a keep-alive moves it, 300 s without one locks.
  w.clock().advance(299s);
  EXPECT_EQ(w.value("vault_keep_alive"), 300);
  w.clock().advance(299s);
  EXPECT_EQ(w.value("vault_unlocked"), true);
  // Time passing and keep-alives leave the epoch alone. It moves when the wallet is dropped.
  EXPECT_EQ(w.state().lock_epoch(), 0u);
  w.clock().advance(1s);
  // Commands that do not run the check leave the expired wallet in place...
  EXPECT_EQ(w.value("vault_status"), true);
  EXPECT_EQ(w.value("device_can_sign"), true);
  // Asks the state directly, which does not run the idle check.
  EXPECT_TRUE(w.state().is_unlocked());
  // ...the next one that does locks it before anything else.
  EXPECT_EQ(w.error("account_address", {{"prefix", "morv"}}), "vault is locked");
  EXPECT_EQ(w.state().lock_epoch(), 1u);
  // With nothing held there is no time left to report, and the call does not bring a deadline
  // back.
  EXPECT_EQ(w.value("vault_keep_alive"), 0);
  EXPECT_FALSE(w.state().idle_deadline());
  EXPECT_EQ(w.value("accounts_list").size(), 1u);

  // Absolute limit: eight hours after the unlock however active the user is.
  ASSERT_EQ(w.value("vault_unlock", {{"password", "pw"}}), nullptr);
  // 143 steps of 200 s make 28,600 s. The gaps stay under the 300 s idle limit, so idleness cannot
  // lock the wallet in this loop. The last answer is still 300 although the absolute limit is then
  // only 200 s away.
  for (int i = 0; i < 143; ++i) {
    w.clock().advance(200s);
    ASSERT_EQ(w.value("vault_keep_alive"), 300) << i;
  }
  w.clock().advance(200s);  // 28,800 s after the unlock
  // Only 200 s have passed since the last keep-alive, so it must be the absolute limit that locked
  // it.
  EXPECT_EQ(w.value("vault_unlocked"), false);
  EXPECT_EQ(w.state().lock_epoch(), 2u);
  EXPECT_EQ(w.error("streaming_requester_public_key"), "vault is locked");
}

TEST(VaultCommands, a_second_unlock_replaces_the_wallet_and_restarts_the_limits) {
  TempRoot root;
  Instance w(root.data());
  ASSERT_EQ(w.value("vault_import", {{"mnemonic", kPhrase}, {"password", "pw"}}), nullptr);
  ASSERT_EQ(w.value("vault_unlock", {{"password", "pw"}}), nullptr);
  w.clock().advance(250s);
  // Without a restart the first deadline would pass at 300 s, and the check at 500 s would find
  // the wallet locked.
  ASSERT_EQ(w.value("vault_unlock", {{"password", "pw"}}), nullptr);
  w.clock().advance(250s);
  EXPECT_EQ(w.value("vault_unlocked"), true);
  // Replacing the held wallet is not a lock and leaves the epoch at 0.
  EXPECT_EQ(w.state().lock_epoch(), 0u);
  // A wrong password leaves the held wallet with its deadlines.
  const auto deadline = w.state().idle_deadline();
  EXPECT_EQ(w.error("vault_unlock", {{"password", "x"}}), "wrong password");
  EXPECT_EQ(w.state().idle_deadline(), deadline);
  // 250 s and 50 s make the 300 s since the second unlock. A wrong password that restarted the
  // limit would keep the wallet open here.
  w.clock().advance(50s);
  EXPECT_EQ(w.value("vault_unlocked"), false);
}

TEST(VaultCommands, account_select_clears_the_session_only_when_it_succeeds) {
  TempRoot root;
  Instance w(root.data());
  ASSERT_EQ(w.value("vault_import", {{"mnemonic", kPhrase}, {"password", "pw"}}), nullptr);
  // Looks at the session under the state's own accessor and hands out just whether there is one.
  auto has_session = [&] {
    return w.state().with_eth_session([](std::optional<morv::EthSession>& s) { return s.has_value(); });
  };
  // Puts a session in place without a login, so that its removal can be seen.
  ASSERT_TRUE(w.state().store_eth_session({vault::SecretBytes::from_text("token"), 1}, 0));
  // Only account 0 exists. A refused switch must leave both the session and the epoch untouched.
  EXPECT_EQ(w.error("account_select", {{"index", 3}}), "account not found");
  EXPECT_TRUE(has_session());
  EXPECT_EQ(w.state().lock_epoch(), 0u);
  // Selecting the account that is already active counts as a switch too: the session goes and the
  // epoch moves.
  EXPECT_EQ(w.value("account_select", {{"index", 0}}), nullptr);  // while locked: the file changes
  EXPECT_FALSE(has_session());
  EXPECT_EQ(w.state().lock_epoch(), 1u);
}

}  // namespace
}  // namespace vault_commands_test
