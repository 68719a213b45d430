/*
 * Tests the store's accounts file: the exact text written, the forms the reader takes, and what
 * happens when the file is missing, unparsable or changed by another writer. Tests that touch
 * files work in a temporary directory. Because the store may answer from text it remembers,
 * several tests take a full parse of the file's present bytes as their reference and compare the
 * store's answers with it. The closing test adds threads and a forked process that renames files
 * over the store's own without its lock, and so judges a concurrent answer only where the file's
 * bytes held still.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "store_test_support.h"
#include "vault/accounts.h"
#include "vault/atomic_file.h"
#include "vault/sealed.h"

namespace {

namespace fs = std::filesystem;
namespace store = vault::store;
using store_test::mode_of;
using store_test::read_text;
using store_test::TempDir;
using store_test::write_text;
using vault::AccountMeta;
using vault::SafeAddress;
using vault::StoreError;

// Forty hex digits, that is 20 bytes, the same length as the account id that sealing takes.
const std::string kId0 = "00112233445566778899aabbccddeeff00112233";
const std::string kEth0 = "0x52908400098527886E0F7030069857D2E4169EE7";

// Every account made here shares one id, so tests tell accounts apart by index and label. A test
// that needs another id sets the field afterwards.
AccountMeta account(std::uint32_t index, std::string label, std::optional<std::string> eth = {}, bool hidden = false) {
  return AccountMeta{index, std::move(label), kId0, std::move(eth), hidden};
}

TEST(AccountsFormat, writes_compact_json_with_keys_in_declaration_order) {
  TempDir dir;
  // The directory has to exist first, since write_accounts does not create it and would answer
  // with an I/O error.
  fs::create_directories(dir.vault().parent_path());
  ASSERT_TRUE(store::write_accounts(dir.vault(), 0, {account(0, "Account 1", kEth0)}));
  const fs::path f = store::accounts_path(dir.vault());
  EXPECT_EQ(read_text(f), "{\"active\":0,\"accounts\":[{\"index\":0,\"label\":\"Account 1\",\"cosmos_id_hex\":\"" +
                              kId0 + "\",\"eth_addr\":\"" + kEth0 + "\",\"hidden\":false}],\"safe\":null}");
  EXPECT_EQ(mode_of(f), 0600u);
  // Labels are escaped as JSON requires and survive a round trip.
  const std::string label = "quote \" back \\ tab \t nl \n ctl \x01 ünï";
  ASSERT_TRUE(store::write_accounts(dir.vault(), 3, {account(3, label, std::nullopt, true)}));
  auto read = store::read_accounts(dir.vault());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->first, 3u);
  EXPECT_EQ(read->second, std::vector<AccountMeta>{account(3, label, std::nullopt, true)});
  // An absent Ethereum address is written as an explicit null, not left out.
  EXPECT_NE(read_text(f).find("\"eth_addr\":null,\"hidden\":true"), std::string::npos);
}

// The writer builds the text itself; the JSON library's own writing of the
// same document is the reference, byte for byte, and both refuse text that
// is not UTF-8.
TEST(AccountsFormat, written_text_is_what_the_json_library_writes) {
  using Out = nlohmann::ordered_json;
  // Collects all 32 control characters, NUL included. They are appended one by one because a NUL
  // inside a literal would end the string there.
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  // Builds the expected text with keys inserted in the order the store writes them, which
  // ordered_json preserves. dump throws on text that is not UTF-8, and the empty result then
  // stands for "must be refused".
  const auto reference = [](const vault::AccountsFile& f) -> std::optional<std::string> {
    const auto opt = [](const std::optional<std::string>& s) { return s ? Out(*s) : Out(nullptr); };
    Out list = Out::array();
    for (const AccountMeta& a : f.accounts)
      list.push_back(Out{{"index", a.index},
                         {"label", a.label},
                         {"cosmos_id_hex", a.cosmos_id_hex},
                         {"eth_addr", opt(a.eth_addr)},
                         {"hidden", a.hidden}});
    Out j{{"active", f.active}, {"accounts", std::move(list)}, {"safe", nullptr}};
    if (f.safe) j["safe"] = Out{{"cosmos", opt(f.safe->cosmos)}, {"eth", opt(f.safe->eth)}};
    try {
      return j.dump();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  struct Case {
    std::string name;
    vault::AccountsFile file;
  };
  // The malformed cases cover different ways to break UTF-8: ed a0 80 would decode to the
  // surrogate U+D800, c0 af is a two-byte spelling of "/", and e2 82 is a three-byte sequence
  // without its last byte. They are spread over label, Ethereum address and safe address, so a
  // check missing on one field shows up.
  const std::vector<Case> cases = {
      {"empty list, no safe", {4294967295u, {}, std::nullopt}},
      {"controls, quote, backslash, delete, non-ASCII",
       {7, {account(7, controls + "\"\\\x7f/ é 中 😀", kEth0, true), account(0, "", std::nullopt)}, std::nullopt}},
      {"safe with both parts", {0, {account(0, "A")}, SafeAddress{"morv1\"x", "0xab"}}},
      {"safe with two nulls", {0, {account(0, "A")}, SafeAddress{}}},
      {"a lone continuation byte", {0, {account(0, "a\x80")}, std::nullopt}},
      {"a surrogate in a label", {0, {account(0, "\xed\xa0\x80")}, std::nullopt}},
      {"an overlong form in the safe address", {0, {account(0, "A")}, SafeAddress{"\xc0\xaf", std::nullopt}}},
      {"a cut sequence in an Ethereum address", {0, {account(0, "A", std::string("0x\xe2\x82"))}, std::nullopt}},
  };
  for (const Case& c : cases) {
    const auto want = reference(c.file);
    const auto got = store::serialize_accounts(c.file);
    if (want) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(*got, *want) << c.name;
      // Parsing the text back must also restore the same value, including the difference between
      // no safe address and one with two nulls.
      EXPECT_EQ(store::parse_accounts(*got), c.file) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), StoreError::Corrupt) << c.name;
    }
  }
}

TEST(AccountsFormat, reader_accepts_the_allowed_forms_and_refuses_the_rest) {
  struct Case {
    std::string name;
    std::string text;
    bool readable;
  };
  const std::string entry = "{\"index\":1,\"label\":\"L\",\"cosmos_id_hex\":\"ab\"}";
  // The tail goes behind the closing bracket of the list, so it has to bring its own comma: the
  // tail ,"safe":[] gives {"active":1,"accounts":[...],"safe":[]}.
  auto doc = [](std::string accounts, std::string tail = "") {
    return "{\"active\":1,\"accounts\":[" + accounts + "]" + tail + "}";
  };
  // The array cases probe the lengths: an entry is accepted with three or five elements and
  // refused with two or six, a file is accepted with two or three and refused with four, and a
  // safe address is accepted with none or two and refused with three. A missing "hidden" is
  // accepted while a null one is not. The index cases sit on both sides of the 32-bit limit,
  // 4294967295 and 4294967296.
  const Case cases[] = {
      {"minimal", doc(entry), true},
      {"empty list", doc(""), true},
      {"extra keys at every level",
       "{\"x\":[1],\"active\":1,\"accounts\":[{\"index\":1,\"label\":\"L\",\"cosmos_id_hex\":\"ab\","
       "\"y\":{}}],\"safe\":{\"cosmos\":null,\"z\":5}}",
       true},
      {"array forms everywhere", "[1,[[1,\"L\",\"ab\"],[2,\"M\",\"cd\",null,true]],[\"c\",\"e\"]]", true},
      {"accounts file as array of two", "[1,[]]", true},
      {"safe as empty array", doc(entry, ",\"safe\":[]"), true},
      {"whitespace", " \n" + doc(entry) + "\n\t ", true},
      {"index at the top of u32", doc("{\"index\":4294967295,\"label\":\"L\",\"cosmos_id_hex\":\"\"}"), true},
      {"hidden null", doc("{\"index\":1,\"label\":\"L\",\"cosmos_id_hex\":\"ab\",\"hidden\":null}"), false},
      {"hidden as number", doc("{\"index\":1,\"label\":\"L\",\"cosmos_id_hex\":\"ab\",\"hidden\":0}"), false},
      {"repeated label", doc("{\"index\":1,\"label\":\"L\",\"label\":\"M\",\"cosmos_id_hex\":\"ab\"}"), false},
      {"repeated undeclared key", doc(entry, ",\"q\":1,\"q\":2"), false},
      {"index 4294967296", doc("{\"index\":4294967296,\"label\":\"L\",\"cosmos_id_hex\":\"ab\"}"), false},
      {"index -1", doc("{\"index\":-1,\"label\":\"L\",\"cosmos_id_hex\":\"ab\"}"), false},
      {"index 1.0", doc("{\"index\":1.0,\"label\":\"L\",\"cosmos_id_hex\":\"ab\"}"), false},
      {"index 1e0", doc("{\"index\":1e0,\"label\":\"L\",\"cosmos_id_hex\":\"ab\"}"), false},
      {"index as string", doc("{\"index\":\"1\",\"label\":\"L\",\"cosmos_id_hex\":\"ab\"}"), false},
      {"missing label", doc("{\"index\":1,\"cosmos_id_hex\":\"ab\"}"), false},
      {"missing accounts", "{\"active\":1}", false},
      {"accounts null", "{\"active\":1,\"accounts\":null}", false},
      {"text after the document", doc(entry) + "x", false},
      {"second document", doc(entry) + "{}", false},
      {"second document after a NUL", doc(entry) + std::string(1, '\0') + "{\"active\":9,\"accounts\":[]}", false},
      {"a NUL after the document", doc(entry) + std::string(1, '\0'), false},
      {"byte-order mark", "\xEF\xBB\xBF" + doc(entry), false},
      {"entry array of two", "[1,[[1,\"L\"]]]", false},
      {"entry array of six", "[1,[[1,\"L\",\"ab\",null,false,1]]]", false},
      {"file array of four", "[1,[],null,1]", false},
      {"safe array of three", "[1,[],[null,null,null]]", false},
      {"safe as string", doc(entry, ",\"safe\":\"x\""), false},
      {"not json", "accounts", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store::parse_accounts(c.text).has_value(), c.readable) << c.name;
    TempDir dir;
    write_text(store::accounts_path(dir.vault()), c.text);
    // The same text is also judged through a file: one the parser refuses must be reported as
    // corrupt, and one it accepts must not be.
    EXPECT_EQ(store::accounts_corrupt(dir.vault()), !c.readable) << c.name;
  }
  auto arrays = store::parse_accounts("[1,[[1,\"L\",\"ab\"],[2,\"M\",\"cd\",null,true]],[\"c\",\"e\"]]");
  ASSERT_TRUE(arrays);
  // In the array form the fifth element of an entry is "hidden", and the two elements of the safe
  // address are cosmos and then eth.
  EXPECT_EQ(arrays->accounts[1].hidden, true);
  EXPECT_EQ(arrays->safe, (SafeAddress{"c", "e"}));
}

TEST(AccountsRead, an_empty_list_is_no_list_but_keeps_its_safe_address) {
  TempDir dir;
  const fs::path f = store::accounts_path(dir.vault());
  // With no file there is no list, yet nothing is corrupt, and the active index falls back to 0.
  EXPECT_FALSE(store::read_accounts(dir.vault()));
  EXPECT_FALSE(store::accounts_corrupt(dir.vault()));
  EXPECT_EQ(store::accounts_active(dir.vault()), 0u);
  write_text(f, "{\"active\":4,\"accounts\":[],\"safe\":{\"cosmos\":\"morv1x\",\"eth\":null}}");
  EXPECT_FALSE(store::read_accounts(dir.vault()));
  EXPECT_FALSE(store::accounts_corrupt(dir.vault()));
  // The file says 4, but with an empty list that number does not count and 0 is answered.
  EXPECT_EQ(store::accounts_active(dir.vault()), 0u);
  EXPECT_EQ(store::read_safe(dir.vault()), (SafeAddress{"morv1x", std::nullopt}));
  // An object may hold entries in array form. This text has no safe address, so the one read just
  // before must not linger.
  write_text(f, "{\"active\":4,\"accounts\":[[9,\"x\",\"\"]]}");
  EXPECT_EQ(store::accounts_active(dir.vault()), 4u);  // not compared with the list
  EXPECT_FALSE(store::read_safe(dir.vault()));
}

TEST(AccountsWrite, keeps_the_stored_safe_address_and_drops_undeclared_keys) {
  TempDir dir;
  const fs::path f = store::accounts_path(dir.vault());
  write_text(f, "{\"active\":0,\"extra\":1,\"accounts\":[],\"safe\":{\"cosmos\":null,\"eth\":\"0xab\"}}");
  // write_accounts is given no safe address, so the one checked below can only come from the file
  // being replaced.
  ASSERT_TRUE(store::write_accounts(dir.vault(), 2, {account(2, "B"), account(0, "A")}));
  auto back = store::parse_accounts(read_text(f));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->active, 2u);
  EXPECT_EQ(back->accounts[0].index, 2u);  // order as given
  EXPECT_EQ(back->safe, (SafeAddress{std::nullopt, "0xab"}));
  EXPECT_EQ(read_text(f).find("extra"), std::string::npos);
  // An empty list is written and reads back as no list.
  ASSERT_TRUE(store::write_accounts(dir.vault(), 0, {}));
  EXPECT_FALSE(store::read_accounts(dir.vault()));
  // Clearing the list does not clear the safe address, which is carried through a second write as
  // well.
  EXPECT_TRUE(store::read_safe(dir.vault()));
}

TEST(AccountsWrite, an_unparsable_file_is_kept_as_bad_before_being_replaced) {
  TempDir dir;
  const fs::path f = store::accounts_path(dir.vault());
  const fs::path bad = store::accounts_quarantine_path(dir.vault());
  // The null for "hidden" alone makes this text unparsable; the label and the safe address in it
  // are still legible to a person, which is why the bytes are worth keeping.
  const std::string broken =
      "{\"active\":0,\"accounts\":[{\"index\":0,\"label\":\"Savings\",\"cosmos_id_hex\":\"ab\","
      "\"hidden\":null}],\"safe\":{\"cosmos\":\"morv1safe\",\"eth\":null}}";
  write_text(f, broken);
  // An older quarantined copy is already there, so the test also shows that the newer broken file
  // takes its place.
  write_text(bad, "older quarantine");
  ASSERT_TRUE(store::write_accounts(dir.vault(), 0, {account(0, "Account 1")}));
  EXPECT_EQ(read_text(bad), broken);  // labels and safe address not lost
  auto now = store::read_accounts(dir.vault());
  ASSERT_TRUE(now);
  EXPECT_EQ(now->second.size(), 1u);
  // The safe address is not salvaged from the broken text: the new file starts without one.
  EXPECT_FALSE(store::read_safe(dir.vault()));
}

TEST(AccountsWrite, a_failed_write_leaves_the_old_file) {
  TempDir dir;
  // The vault's directory does not exist yet, so the first write has nowhere to go.
  EXPECT_EQ(store::write_accounts(dir.vault(), 0, {account(0, "A")}).error(), StoreError::Io);
  fs::create_directories(dir.vault().parent_path());
  ASSERT_TRUE(store::write_accounts(dir.vault(), 0, {account(0, "A")}));
  const std::string before = read_text(store::accounts_path(dir.vault()));
  // A non-empty directory at the temporary path cannot be opened for writing or replaced by a
  // file, so the write fails before the real file is touched.
  fs::create_directories(store::tmp_path(store::accounts_path(dir.vault())) / "x");
  EXPECT_EQ(store::write_accounts(dir.vault(), 0, {account(0, "B")}).error(), StoreError::Io);
  EXPECT_EQ(store::write_safe(dir.vault(), SafeAddress{"c", "e"}).error(), StoreError::Io);
  EXPECT_EQ(read_text(store::accounts_path(dir.vault())), before);
}

TEST(ActiveWrite, changes_only_the_active_index_of_a_file_listing_it) {
  TempDir dir;
  const fs::path f = store::accounts_path(dir.vault());
  const fs::path bad = store::accounts_quarantine_path(dir.vault());
  fs::create_directories(f.parent_path());
  const vault::AccountsFile stored{
      0, {account(0, "A", kEth0), account(5, "Hidden", std::nullopt, true)}, SafeAddress{"morv1safe", std::nullopt}};
  // What the file holds before each selection, and whether the selection is made.
  struct Case {
    std::string name;
    std::optional<std::string> text;  // none: no file
    std::uint32_t index;
    bool selected;
  };
  // The stored value in the store's own form; cases that use it differ only in the index they ask
  // for.
  const std::string written = *store::serialize_accounts(stored);
  const std::vector<Case> cases = {
      {"no file", std::nullopt, 0, false},
      {"unparsable", "{\"active\":0,\"accounts\":[[0,\"A\",\"ab\",null,null]]}", 0, false},
      {"no account", "{\"active\":0,\"accounts\":[],\"safe\":{\"cosmos\":\"morv1safe\",\"eth\":null}}", 0, false},
      {"an index the file does not list", written, 1, false},
      {"a hidden account", written, 5, true},
      {"array form with an undeclared key dropped",
       "[0,[[0,\"A\",\"" + kId0 + "\",\"" + kEth0 +
           "\"],{\"index\":5,"
           "\"x\":[1],\"label\":\"Hidden\",\"cosmos_id_hex\":\"" +
           kId0 + "\",\"hidden\":true}],{\"cosmos\":\"morv1safe\"}]",
       5, true},
  };
  for (const Case& c : cases) {
    // Removed before each case, so the "no file" case does not meet what an earlier one left
    // behind.
    fs::remove(f);
    if (c.text) write_text(f, *c.text);
    const auto status = store::write_active(dir.vault(), c.index);
    // The result has two layers: the outer one tells whether a selection was made at all, the
    // inner one whether the write succeeded. A refused selection has no inner status to look at.
    EXPECT_EQ(status.has_value(), c.selected) << c.name;
    if (!c.selected) {
      // Comparing optionals covers both refusals: an existing file keeps its bytes, and a missing
      // one is not created.
      EXPECT_EQ(fs::exists(f) ? std::optional(read_text(f)) : std::nullopt, c.text) << c.name << ": left as it was";
      continue;
    }
    ASSERT_TRUE(*status) << c.name;
    vault::AccountsFile want = stored;
    want.active = c.index;
    // The expected text is the stored value with only the active index changed. For the array case
    // this also shows that the file is rewritten in object form without its undeclared key.
    EXPECT_EQ(read_text(f), *store::serialize_accounts(want)) << c.name;
  }
  // Even the unparsable file was not moved aside: selecting an account, unlike writing the list,
  // does not quarantine.
  EXPECT_FALSE(fs::exists(bad));
}

// The accounts the tests of remembered texts store, and the text of a file
// holding `accounts` with `active` as the store writes it.
std::vector<AccountMeta> three_accounts() {
  // The indexes 0, 5 and 12 have one and two digits, so selecting between them both keeps and
  // changes the length of the text.
  return {account(0, "A", kEth0), account(5, "Hidden", std::nullopt, true), account(12, "Twelve")};
}
// Leaves out the safe address. The result is dereferenced unchecked, so labels passed in must be
// valid UTF-8.
std::string text_of(std::uint32_t active, std::vector<AccountMeta> accounts) {
  return *store::serialize_accounts(vault::AccountsFile{active, std::move(accounts), std::nullopt});
}

// After a write of its own, a selection patches the text it remembers
// instead of parsing the file again. Whatever happened to the file in
// between, the outcome must be that of a full parse and write of what the
// file holds then: the same bytes, or nothing written.
TEST(ActiveWrite, a_remembered_text_gives_what_parsing_the_file_again_gives) {
  TempDir dir;
  const fs::path f = store::accounts_path(dir.vault());
  fs::create_directories(f.parent_path());
  const std::vector<AccountMeta> stored = three_accounts();
  // With no text in behind the file is left alone; removed has to say separately that it is
  // deleted.
  struct Case {
    std::string name;
    std::optional<std::string> behind;  // what another writer leaves in the file; none: left as written
    std::uint32_t index;
    bool removed = false;
  };
  // Each case starts from a file with 5 active that the store itself wrote. Changes of equal
  // length, such as label "A" to "B" or index 12 to 13, would slip past a comparison of sizes
  // alone. The cut at 40 bytes ends inside the first "label" key, so that text does not parse.
  const std::vector<Case> cases = {
      {"left as written", std::nullopt, 5},
      {"left as written, back to the first", std::nullopt, 0},
      {"left as written, an index of more digits", std::nullopt, 12},
      {"left as written, an index not listed", std::nullopt, 1},
      {"a label changed, same length", text_of(5, {account(0, "B", kEth0), stored[1], stored[2]}), 0},
      {"an index renumbered, same length", text_of(5, {stored[0], stored[1], account(13, "Twelve")}), 13},
      {"an index renumbered, the old one asked", text_of(5, {stored[0], stored[1], account(13, "Twelve")}), 12},
      {"an account added", text_of(5, {stored[0], stored[1], stored[2], account(7, "Seven")}), 7},
      {"an account removed", text_of(5, {stored[0], stored[2]}), 5},
      {"the active index changed", text_of(12, stored), 0},
      {"the same bytes put there again", text_of(5, stored), 0},
      {"the same document in array form",
       "[5,[[0,\"A\",\"" + kId0 + "\",\"" + kEth0 + "\"],[5,\"Hidden\",\"" + kId0 + "\",null,true],[12,\"Twelve\",\"" +
           kId0 + "\"]]]",
       12},
      {"cut short", text_of(5, stored).substr(0, 40), 0},
      {"emptied", "", 0},
      {"removed", std::nullopt, 0, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(store::write_accounts(dir.vault(), 0, stored)) << c.name;
    // An unmade selection has no status; value_or turns it into an error so that the assertion
    // fails instead of reading an empty optional.
    ASSERT_TRUE(store::write_active(dir.vault(), 5).value_or(StoreError::Io)) << c.name;
    // Confirms the starting bytes before anything interferes, so that a later mismatch belongs to
    // the case itself.
    ASSERT_EQ(read_text(f), text_of(5, stored)) << c.name;
    if (c.removed)
      fs::remove(f);
    else if (c.behind)
      write_text(f, *c.behind);
    const std::optional<std::string> before = fs::exists(f) ? std::optional(read_text(f)) : std::nullopt;
    // The reference: a full parse of what the file holds now.
    std::optional<vault::AccountsFile> want = before ? store::parse_accounts(*before) : std::nullopt;
    // Parsing is not enough for a selection: the index must be listed too. After 12 has been
    // renumbered to 13, asking for 12 therefore expects a refusal.
    if (want && std::none_of(want->accounts.begin(), want->accounts.end(),
                             [&](const AccountMeta& a) { return a.index == c.index; }))
      want.reset();

    const auto status = store::write_active(dir.vault(), c.index);
    ASSERT_EQ(status.has_value(), want.has_value()) << c.name;
    if (!want) {
      // A refused selection must not write its remembered text over the other writer's bytes, nor
      // bring a removed file back.
      EXPECT_EQ(fs::exists(f) ? std::optional(read_text(f)) : std::nullopt, before) << c.name << ": left as it was";
      continue;
    }
    ASSERT_TRUE(*status) << c.name;
    want->active = c.index;
    // The expected bytes come from the file's present content, so another writer's new label or
    // extra account has to survive the selection.
    EXPECT_EQ(read_text(f), *store::serialize_accounts(*want)) << c.name;
  }
}

// A read answers from the text it remembers while the file holds exactly
// that text. Whatever the store or another writer left in the file, every
// read must give what a full parse of the file's bytes gives.
TEST(AccountsRead, a_remembered_text_gives_what_parsing_the_file_again_gives) {
  TempDir dir;
  const fs::path f = store::accounts_path(dir.vault());
  fs::create_directories(f.parent_path());
  const std::vector<AccountMeta> stored = three_accounts();
  const SafeAddress safe{std::string("morv1safe"), std::nullopt};
  // 400 accounts, the last one's label ending in `last`.
  const auto long_list = [](char last) {
    // The two long lists differ only in the final character of the last label, so they have equal
    // length and a comparison that stops early would miss the change.
    std::vector<AccountMeta> list;
    for (std::uint32_t i = 0; i < 400; ++i) list.push_back(account(i, "Account " + std::to_string(i + 1), kEth0));
    list.back().label += last;
    return list;
  };
  struct Step {
    std::string name;
    std::function<void()> change;
  };
  // The steps run in order on one file, each starting from what the previous one left, so their
  // order matters: the change to the last label, for instance, has to follow the long list it
  // alters.
  const std::vector<Step> steps = {
      {"written by the store", [&] { ASSERT_TRUE(store::write_accounts(dir.vault(), 0, stored)); }},
      {"left as it was", [] {}},
      {"a label changed by another writer, same length",
       [&] {
         write_text(f, text_of(0, {account(0, "B", kEth0), stored[1], stored[2]}));
       }},
      {"back to the bytes the store wrote", [&] { write_text(f, text_of(0, stored)); }},
      {"selected by the store", [&] { ASSERT_TRUE(store::write_active(dir.vault(), 12).value_or(StoreError::Io)); }},
      {"the active index changed by another writer", [&] { write_text(f, text_of(5, stored)); }},
      {"a safe address set by the store", [&] { ASSERT_TRUE(store::write_safe(dir.vault(), safe)); }},
      {"the same document in array form",
       [&] {
         write_text(f, "[5,[[0,\"A\",\"" + kId0 + "\",\"" + kEth0 + "\"],[5,\"Hidden\",\"" + kId0 +
                           "\",null,true],[12,\"Twelve\",\"" + kId0 + "\"]]]");
       }},
      // Longer than one piece of the comparison with the remembered text.
      {"a long list written by the store", [&] { ASSERT_TRUE(store::write_accounts(dir.vault(), 0, long_list('a'))); }},
      {"its last label changed by another writer, same length", [&] { write_text(f, text_of(0, long_list('b'))); }},
      {"no account listed", [&] { write_text(f, text_of(0, {})); }},
      {"cut short", [&] { write_text(f, text_of(0, stored).substr(0, 40)); }},
      {"emptied", [&] { write_text(f, ""); }},
      {"removed", [&] { fs::remove(f); }},
      {"written by the store again", [&] { ASSERT_TRUE(store::write_accounts(dir.vault(), 12, stored)); }},
  };
  for (const Step& step : steps) {
    step.change();
    // The bytes are read directly from the file, not through the store, so a stale remembered text
    // cannot spoil the reference too.
    const std::optional<std::string> bytes = fs::exists(f) ? std::optional(read_text(f)) : std::nullopt;
    const std::optional<vault::AccountsFile> want = bytes ? store::parse_accounts(*bytes) : std::nullopt;
    std::optional<std::pair<std::uint32_t, std::vector<AccountMeta>>> listed;
    // A file that parses but lists no account is expected to read as no list, just like a missing
    // or unparsable one.
    if (want && !want->accounts.empty()) listed.emplace(want->active, want->accounts);
    for (int read = 0; read < 2; ++read) {  // the first read may remember the text, the second answers from it
      EXPECT_EQ(store::read_accounts(dir.vault()), listed) << step.name;
      const std::optional<store::SharedAccounts> shared = store::read_accounts_shared(dir.vault());
      EXPECT_EQ(shared ? std::optional(std::make_pair(shared->active, *shared->accounts)) : std::nullopt, listed)
          << step.name;
      // The safe address is expected even when the list is empty, since it depends only on the
      // file being parsable.
      EXPECT_EQ(store::read_safe(dir.vault()), want ? want->safe : std::nullopt) << step.name;
      // Corrupt means that there are bytes and they do not parse; a removed file has none and is
      // not corrupt.
      EXPECT_EQ(store::accounts_corrupt(dir.vault()), bytes && !want) << step.name;
      const store::AccountsRead once = store::read_accounts_once(dir.vault());
      EXPECT_EQ(once.accounts, listed) << step.name;
      EXPECT_EQ(once.corrupt, bytes && !want) << step.name;
    }
  }
}

TEST(SafeWrite, needs_a_readable_parsable_file_and_stores_both_nulls_as_an_object) {
  TempDir dir;
  const fs::path f = store::accounts_path(dir.vault());
  // There is no accounts file yet, and write_safe does not create one: it fails with the I/O error
  // instead.
  auto e = store::write_safe(dir.vault(), SafeAddress{"morv1a", "0xab"});
  ASSERT_FALSE(e);
  EXPECT_EQ(vault::store_error_text(e.error()), "vault io error");
  write_text(f, "not json");
  e = store::write_safe(dir.vault(), SafeAddress{"morv1a", "0xab"});
  ASSERT_FALSE(e);
  EXPECT_EQ(vault::store_error_text(e.error()), "vault file is corrupt");
  // Unlike write_accounts, which quarantines and replaces a broken file, write_safe leaves it in
  // place untouched.
  EXPECT_EQ(read_text(f), "not json");

  ASSERT_TRUE(store::write_accounts(dir.vault(), 0, {account(0, "A")}));
  ASSERT_TRUE(store::write_safe(dir.vault(), SafeAddress{"morv1a", "0xab"}));
  EXPECT_EQ(store::read_safe(dir.vault()), (SafeAddress{"morv1a", "0xab"}));
  ASSERT_TRUE(store::write_safe(dir.vault(), SafeAddress{}));
  // Two nulls are a stored address with empty parts, not an absent one: the optional holds a value
  // here, and the file has an object instead of null.
  EXPECT_EQ(store::read_safe(dir.vault()), SafeAddress{});
  EXPECT_NE(read_text(f).find("\"safe\":{\"cosmos\":null,\"eth\":null}"), std::string::npos);
  EXPECT_EQ(store::read_accounts(dir.vault())->second.size(), 1u);
}

// A missing file counts as success and creates nothing. When both files exist, the newer bad text
// replaces the older copy and the original path is free again.
TEST(Quarantine, moves_the_file_aside_replacing_an_older_copy) {
  TempDir dir;
  const fs::path f = store::accounts_path(dir.vault());
  const fs::path bad = store::accounts_quarantine_path(dir.vault());
  EXPECT_TRUE(store::quarantine_bad_accounts(dir.vault()));  // nothing to move
  EXPECT_FALSE(fs::exists(bad));
  write_text(bad, "old");
  write_text(f, "new garbage");
  EXPECT_TRUE(store::quarantine_bad_accounts(dir.vault()));
  EXPECT_FALSE(fs::exists(f));
  EXPECT_EQ(read_text(bad), "new garbage");
}

TEST(ViewActiveAccountId, prefers_the_accounts_file_and_falls_back_to_the_sealed_addr) {
  TempDir dir;
  EXPECT_FALSE(store::view_active_account_id(dir.vault()));
  std::array<std::uint8_t, 20> id0{};
  // One non-zero byte makes this id differ from the accounts' own, so the checks can tell which
  // source answered.
  id0[19] = 0x42;
  ASSERT_TRUE(store::seal_new(std::vector<std::uint8_t>(32, 3), "pw", dir.vault(), id0));
  const std::vector<std::uint8_t> sealed_id(id0.begin(), id0.end());
  EXPECT_EQ(store::view_active_account_id(dir.vault()), sealed_id);  // no accounts file

  AccountMeta a1 = account(1, "B");
  // Mixed-case hex is accepted, and these two bytes show that the view does not insist on an id of
  // 20.
  a1.cosmos_id_hex = "0A0b";
  ASSERT_TRUE(store::write_accounts(dir.vault(), 1, {account(0, "A"), a1}));
  EXPECT_EQ(store::view_active_account_id(dir.vault()), (std::vector<std::uint8_t>{0x0a, 0x0b}));
  ASSERT_TRUE(store::write_accounts(dir.vault(), 5, {account(0, "A")}));  // no entry for 5
  EXPECT_EQ(store::view_active_account_id(dir.vault()), sealed_id);
  a1.cosmos_id_hex = "abc";  // odd: none, without falling back
  ASSERT_TRUE(store::write_accounts(dir.vault(), 1, {a1}));
  EXPECT_FALSE(store::view_active_account_id(dir.vault()));
}

}  // namespace

namespace {

// Another program that writes the accounts file without the accounts lock:
// on each byte from the parent it renames texts of its own over the file, 20
// times, each text `text(n)` for the n-th rename, then answers with a byte.
// Ends when the parent closes its end.
class UnlockedWriter {
 public:
  // Forks a child that is driven over two pipes: go_ carries the requests, done_ the answers. Each
  // side closes the ends it does not use; if the child kept the writing end of go_, its read would
  // not report the end when the parent goes away. The texts are made in the child, from its own
  // copy of what the callback refers to.
  UnlockedWriter(const fs::path& file, const std::function<std::string(std::size_t)>& text) {
    if (::pipe(go_) != 0 || ::pipe(done_) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(go_[1]);
      ::close(done_[0]);
      const fs::path tmp = file.string() + ".other";
      char c;
      for (std::size_t n = 0; ::read(go_[0], &c, 1) == 1;) {
        // n runs on across bursts, so the second burst starts at text 20 rather than repeating the
        // first one's texts.
        for (int i = 0; i < 20; ++i, ++n) {
          write_text(tmp, text(n));
          std::error_code ec;
          fs::rename(tmp, file, ec);
          // _exit ends the child without running the exit handlers it inherited from the test
          // program.
          if (ec) ::_exit(1);
        }
        if (::write(done_[1], "d", 1) != 1) ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(go_[0]);
    ::close(done_[1]);
  }
  // The request pipe is closed before the wait: that ends the child's read loop, and waiting first
  // would hang with both sides idle.
  ~UnlockedWriter() {
    ::close(go_[1]);
    ::close(done_[0]);
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
  }
  // One burst of renames, returning once it is done.
  bool rename_burst() {
    char c;
    // The parent holds no writing end of done_, so if the child exits in the middle of a burst
    // this read returns 0 and the burst counts as failed instead of blocking.
    return ::write(go_[1], "g", 1) == 1 && ::read(done_[0], &c, 1) == 1;
  }

 private:
  pid_t pid_ = -1;
  int go_[2], done_[2];
};

}  // namespace

// One thread selects accounts and two read the list while another process
// renames texts of the same length over the file without the lock, a label
// different in each. Whenever the file held the same bytes before and after
// a read, the read answers what those bytes hold.
TEST(AccountsRead, a_writer_that_ignores_the_lock_never_leaves_a_list_the_file_does_not_hold) {
  TempDir dir;
  const fs::path f = store::accounts_path(dir.vault());
  fs::create_directories(f.parent_path());
  const std::vector<AccountMeta> stored = three_accounts();
  // Created before this test starts its threads, so the fork does not copy a lock that another
  // thread happens to hold.
  UnlockedWriter other(f, [&stored](std::size_t n) {
    char label[8];
    // A label is "L" and four digits, so these texts all have one length. The 300 rounds of 20
    // renames use numbers 0 to 5999, below the wrap at 10000, so no label comes twice.
    std::snprintf(label, sizeof label, "L%04zu", n % 10000);
    return text_of(0, {account(0, label, kEth0), stored[1], stored[2]});
  });
  using Listed = std::optional<std::pair<std::uint32_t, std::vector<AccountMeta>>>;
  const auto held = [&f]() -> std::optional<std::string> {
    std::error_code ec;
    return fs::exists(f, ec) ? std::optional(read_text(f)) : std::nullopt;
  };
  const auto listed_in = [](const std::optional<std::string>& bytes) {
    Listed listed;
    const auto file = bytes ? store::parse_accounts(*bytes) : std::nullopt;
    if (file && !file->accounts.empty()) listed.emplace(file->active, file->accounts);
    return listed;
  };
  for (int round = 0; round < 300; ++round) {
    // Each round begins with a write and a read by the store, so it has had the chance to remember
    // a text before the renames start.
    ASSERT_TRUE(store::write_accounts(dir.vault(), 0, stored));
    ASSERT_TRUE(store::read_accounts(dir.vault()));
    std::atomic<bool> renamed{false};
    std::mutex m;
    // Findings are collected here and asserted once the threads have ended, because a fatal
    // assertion inside a thread would only leave that thread's function.
    std::vector<std::string> wrong;
    // Each thread goes on for a few turns after the renames, so each of its
    // steps may meet one.
    const auto turns = [&renamed](const std::function<void(int)>& turn) {
      for (int n = 0, after = 0; after < 3; ++n) {
        // The flag is read before the turn, so only turns that began after the whole burst are
        // counted, and three of those end the loop.
        const bool was = renamed.load();
        turn(n);
        after += was;
      }
    };
    // After each selection, a read between two equal looks at the file.
    std::thread selecting([&] {
      // Odd turns select 5 and even turns 12, so successive selections change the index and the
      // text's length by one digit.
      turns([&](int n) {
        (void)store::write_active(dir.vault(), n % 2 ? 5 : 12);
        const auto before = held();
        const Listed answer = store::read_accounts(dir.vault());
        // If the bytes changed between the two looks, the read may rightly have seen either text,
        // so nothing is concluded. Equal bytes mean that no rename came between, as the other
        // writer does not repeat a text and this thread, the only one selecting, writes nothing in
        // the meantime.
        if (held() != before || answer == listed_in(before)) return;
        std::lock_guard g(m);
        wrong.push_back("round " + std::to_string(round) + ": a list the file does not hold");
      });
    });
    std::thread reading1([&] { turns([&](int) { (void)store::read_accounts(dir.vault()); }); });
    std::thread reading2([&] { turns([&](int) { (void)store::read_accounts_shared(dir.vault()); }); });
    ASSERT_TRUE(other.rename_burst());
    // Set only after the child has answered, when all 20 renames are done.
    renamed = true;
    for (std::thread* t : {&selecting, &reading1, &reading2}) t->join();
    ASSERT_TRUE(wrong.empty()) << testing::PrintToString(wrong);
    // With the threads joined and the child idle, the file no longer changes. Both kinds of read
    // must now agree with its bytes, so a text wrongly remembered during the race would show up
    // here.
    const Listed now = listed_in(held());
    ASSERT_EQ(store::read_accounts(dir.vault()), now) << "round " << round;
    const std::optional<store::SharedAccounts> shared = store::read_accounts_shared(dir.vault());
    ASSERT_EQ(shared ? std::optional(std::make_pair(shared->active, *shared->accounts)) : std::nullopt, now)
        << "round " << round;
  }
}
