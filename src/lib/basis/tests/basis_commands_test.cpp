// The cost-basis commands through the real dispatcher over a private data
// directory: which file a key names, the round trip of any text, the
// failures that must leave the previous file alone, and the saves and loads
// that name the stored text by its stamp.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "support/command_harness.h"
#include "vault/hash.h"

namespace morv::test {
namespace {

Json load(std::string_view key) { return {{"key", key}}; }
Json save(std::string_view key, std::string_view text) { return {{"key", key}, {"json", text}}; }
Json extend(std::string_view key, std::string_view entries, Json base) {
  return {{"key", key}, {"json", entries}, {"base", std::move(base)}};
}
Json replace(std::string_view key, std::string_view text, Json replaces) {
  return {{"key", key}, {"json", text}, {"replaces", std::move(replaces)}};
}
Json slice(std::string_view key, std::uint64_t from, std::optional<std::string> chain = std::nullopt,
           bool kept = false) {
  Json a = {{"key", key}, {"from", from}};
  if (chain) a["chain"] = *chain;
  if (kept) a["kept"] = true;
  return a;
}

std::string sha256_hex(std::string_view text) { return vault::to_hex(vault::sha256(vault::bytes_of(text))); }
// What names a text exactly: its length in bytes and its SHA-256.
std::string stamp(std::string_view text) { return std::to_string(text.size()) + ":" + sha256_hex(text); }

constexpr std::string_view kNotExtended = "the stored ledger is not the one the entries extend";

TEST(BasisCommands, a_key_names_the_file_of_its_ascii_letters_and_digits) {
  TempRoot root;
  CommandRunner w(root.data());
  const fs::path basis = root.data() / "basis";
  const std::string letters200(200, 'q');
  struct {
    std::string key, same_file_as, file;
  } cases[] = {
      {"morv1-abc_def ghi", "morv1abcdefghi", "morv1abcdefghi.json"},
      {"caf\xc3\xa9 \xd9\xa3x", "cafx", "cafx.json"},  // accented letter and Arabic digit dropped
      {letters200, std::string(128, 'q') + "ZZZ", std::string(128, 'q') + ".json"},
      {"../../etc/passwd", "etcpasswd", "etcpasswd.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(w.value("basis_save", save(c.key, "v:" + c.key)), nullptr);
    EXPECT_EQ(read_text(basis / c.file), "v:" + c.key);
    EXPECT_EQ(w.value("basis_load", load(c.same_file_as)), "v:" + c.key);
  }
  EXPECT_EQ(names_in(basis), (std::vector<std::string>{"cafx.json", "etcpasswd.json", "morv1abcdefghi.json",
                                                       std::string(128, 'q') + ".json"}));
}

TEST(BasisCommands, a_key_without_ascii_letters_or_digits_is_refused_before_any_directory_is_made) {
  TempRoot root;
  CommandRunner w(root.data());
  for (std::string_view key : {"", " -_/.", "\xc3\xa9\xc3\xa8", "\xef\xbc\x91"}) {  // "é è", fullwidth 1
    SCOPED_TRACE(key);
    EXPECT_EQ(w.error("basis_load", load(key)), "invalid account key");
    EXPECT_EQ(w.error("basis_save", save(key, "x")), "invalid account key");
  }
  EXPECT_FALSE(fs::exists(root.data() / "basis"));
}

TEST(BasisCommands, loading_a_key_never_saved_is_empty_and_makes_the_directory) {
  TempRoot root;
  CommandRunner w(root.data());
  EXPECT_EQ(w.value("basis_load", load("acct0")), "");
  EXPECT_TRUE(fs::is_directory(root.data() / "basis"));
  EXPECT_TRUE(names_in(root.data() / "basis").empty());
}

TEST(BasisCommands, any_text_comes_back_byte_for_byte_and_an_empty_text_is_an_empty_file) {
  TempRoot root;
  CommandRunner w(root.data());
  for (std::string text :
       {std::string("[{\"denom\":\"uatom\",\"amount\":1.5}]"), std::string("not json \xe2\x80\xa8 \xf0\x9f\x98\x80"),
        std::string("a\0b\r\n\t", 6), std::string()}) {
    EXPECT_EQ(w.value("basis_save", save("k1", text)), nullptr);
    EXPECT_EQ(read_text(root.data() / "basis" / "k1.json"), text);
    EXPECT_EQ(w.value("basis_load", load("k1")), text);
  }
  EXPECT_EQ(names_in(root.data() / "basis"), std::vector<std::string>{"k1.json"});
}

TEST(BasisCommands, a_temporary_left_by_an_interrupted_save_is_never_read_and_is_overwritten) {
  TempRoot root;
  CommandRunner w(root.data());
  write_text(root.data() / "basis" / "k1.json.tmp", "half a ledg");
  EXPECT_EQ(w.value("basis_load", load("k1")), "");
  write_text(root.data() / "basis" / "k1.json", "old");
  EXPECT_EQ(w.value("basis_load", load("k1")), "old");
  EXPECT_EQ(w.value("basis_save", save("k1", "new")), nullptr);
  EXPECT_EQ(names_in(root.data() / "basis"), std::vector<std::string>{"k1.json"});
  EXPECT_EQ(w.value("basis_load", load("k1")), "new");
}

TEST(BasisCommands, a_failed_save_reports_the_system_text_and_keeps_the_previous_file) {
  TempRoot root;
  CommandRunner w(root.data());
  const fs::path basis = root.data() / "basis";
  ASSERT_EQ(w.value("basis_save", save("k1", "kept")), nullptr);
  // The rename cannot replace a directory; its temporary goes with the failure.
  fs::create_directories(basis / "k2.json" / "inside");
  EXPECT_EQ(w.error("basis_save", save("k2", "x")), std::error_code(EISDIR, std::generic_category()).message());
  EXPECT_TRUE(fs::is_directory(basis / "k2.json" / "inside"));
  EXPECT_EQ(names_in(basis), (std::vector<std::string>{"k1.json", "k2.json"}));
  EXPECT_EQ(read_text(basis / "k1.json"), "kept");
}

TEST(BasisCommands, a_load_that_cannot_read_the_file_is_an_error_not_an_empty_ledger) {
  TempRoot root;
  CommandRunner w(root.data());
  const fs::path basis = root.data() / "basis";
  fs::create_directories(basis / "dir.json");
  EXPECT_EQ(w.error("basis_load", load("dir")), std::error_code(EISDIR, std::generic_category()).message());
  write_text(basis / "bad.json", "ok \xc3\x28");
  EXPECT_EQ(w.error("basis_load", load("bad")), "stream did not contain valid UTF-8");
}

TEST(BasisCommands, only_a_regular_file_is_read_and_a_planted_pipe_link_or_device_holds_up_no_call) {
  TempRoot root;
  CommandRunner w(root.data());
  const fs::path basis = root.data() / "basis";
  fs::create_directories(basis);
  ASSERT_EQ(::mkfifo((basis / "pipe.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", basis / "zero.json");
  write_text(root.root() / "elsewhere.json", "linked ledger");
  fs::create_symlink(root.root() / "elsewhere.json", basis / "linked.json");
  EXPECT_EQ(w.error("basis_load", load("pipe")), "not a regular file");
  // A link is refused by loads and saves alike, and what it points to is
  // never written.
  constexpr std::string_view kLinked = "the ledger file is a symbolic link";
  EXPECT_EQ(w.error("basis_load", load("zero")), kLinked);
  EXPECT_EQ(w.error("basis_load", load("linked")), kLinked);
  EXPECT_EQ(w.error("basis_load", slice("linked", 0)), kLinked);
  EXPECT_EQ(w.error("basis_save", save("linked", "[1]")), kLinked);
  EXPECT_EQ(w.error("basis_save", extend("linked", "1", stamp("linked ledger"))), kLinked);
  EXPECT_EQ(w.error("basis_save", replace("linked", "[1]", stamp("linked ledger"))), kLinked);
  EXPECT_TRUE(fs::is_symlink(basis / "linked.json"));
  EXPECT_EQ(read_text(root.root() / "elsewhere.json"), "linked ledger");
  // The calls queued behind them are answered, and a save puts a ledger
  // where the pipe was.
  EXPECT_EQ(w.value("basis_save", save("k1", "after")), nullptr);
  EXPECT_EQ(w.value("basis_load", load("k1")), "after");
  EXPECT_EQ(w.value("basis_save", save("pipe", "a ledger now")), nullptr);
  EXPECT_EQ(w.value("basis_load", load("pipe")), "a ledger now");
}

TEST(BasisCommands, entries_given_with_the_stored_stamp_go_at_the_end_of_the_stored_array) {
  struct {
    std::string stored, entries, after;
  } cases[] = {
      {"[]", R"({"a":1})", R"([{"a":1}])"},
      // Blanks around the array, as a text editor leaves them, are read
      // through; those after it go.
      {"[1]\n", "2", "[1,2]"},
      {" \n[ ]\r\n", "2", " \n[ 2]"},
      {"[1]", "2,3", "[1,2,3]"},
      {"[ \n]", "2", "[ \n2]"},
      {"[\"caf\xc3\xa9\"]", "\"\xe2\x98\x95\"", "[\"caf\xc3\xa9\",\"\xe2\x98\x95\"]"},  // lengths count bytes
  };
  TempRoot root;
  CommandRunner w(root.data());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_EQ(w.value("basis_save", save("k1", c.stored)), nullptr);
    // The answer names the new text, so the next entries can go on it.
    EXPECT_EQ(w.value("basis_save", extend("k1", c.entries, stamp(c.stored))), stamp(c.after));
    EXPECT_EQ(w.value("basis_load", load("k1")), c.after);
  }
  EXPECT_EQ(w.value("basis_save", extend("k1", "4", stamp(std::end(cases)[-1].after))), stamp(R"(["café","☕",4])"));
  EXPECT_EQ(names_in(root.data() / "basis"), std::vector<std::string>{"k1.json"});
  // A null base is a whole save.
  EXPECT_EQ(w.value("basis_save", extend("k1", "[9]", nullptr)), nullptr);
  EXPECT_EQ(read_text(root.data() / "basis" / "k1.json"), "[9]");
}

TEST(BasisCommands, saves_that_add_entries_leave_what_one_whole_save_of_them_writes) {
  TempRoot root;
  CommandRunner w(root.data());
  const std::string lines[] = {
      R"({"denom":"uatom","amount":-10,"costUsd":0,"proceedsUsd":20,"ts":1700000000123,"kind":"swap","ref":"caf\u00e9"})",
      R"({"denom":"uosmo","amount":5,"costUsd":20,"ts":1700000000123,"kind":"swap","ref":"\u2615"})",
      "{\"denom\":\"u\xc3\xa9\",\"amount\":1.5,\"costUsd\":3,\"ts\":1,\"kind\":\"swap\"}",
  };
  const std::string whole = "[" + lines[0] + "," + lines[1] + "," + lines[2] + "]";
  ASSERT_EQ(w.value("basis_save", save("k1", "[" + lines[0] + "]")), nullptr);
  ASSERT_EQ(w.value("basis_save", extend("k1", lines[1] + "," + lines[2], stamp("[" + lines[0] + "]"))), stamp(whole));
  ASSERT_EQ(w.value("basis_save", save("k2", whole)), nullptr);
  EXPECT_EQ(read_text(root.data() / "basis" / "k1.json"), read_text(root.data() / "basis" / "k2.json"));
  EXPECT_EQ(w.value("basis_load", load("k1")), whole);
}

TEST(BasisCommands, entries_for_a_stored_text_that_is_not_the_one_they_extend_are_refused_and_change_nothing) {
  struct {
    const char* name;
    std::optional<std::string> stored;  // none: no file
    std::string entries;
    std::string base;
  } cases[] = {
      {"another text of the same length", "[1,2]", "3", stamp("[1,3]")},
      {"a longer file", "[1,2]", "3", stamp("[1]")},
      {"a shorter file", "[1]", "3", stamp("[1,2]")},
      {"the right digest, another length", "[1]", "3", "4:" + stamp("[1]").substr(2)},
      {"text after the array", "[1]x", "3", stamp("[1]x")},
      {"text before the array", "x[1]", "3", stamp("x[1]")},
      {"no closing bracket", "[1,2", "3", stamp("[1,2")},
      {"no opening bracket", "1,2]", "3", stamp("1,2]")},
      {"a lone bracket", "]", "3", stamp("]")},
      {"an empty file", "", "3", stamp("")},
      {"no file", std::nullopt, "3", stamp("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    CommandRunner w(root.data());
    const fs::path file = root.data() / "basis" / "k1.json";
    if (c.stored) ASSERT_EQ(w.value("basis_save", save("k1", *c.stored)), nullptr);
    EXPECT_EQ(w.error("basis_save", extend("k1", c.entries, c.base)), kNotExtended);
    fs::create_directories(file.parent_path());
    EXPECT_EQ(names_in(file.parent_path()),
              c.stored ? std::vector<std::string>{"k1.json"} : std::vector<std::string>{});
    if (c.stored) EXPECT_EQ(read_text(file), *c.stored);
  }
  // Something else than a regular file under the name is refused the same way.
  TempRoot root;
  CommandRunner w(root.data());
  const fs::path basis = root.data() / "basis";
  fs::create_directories(basis);
  ASSERT_EQ(::mkfifo((basis / "pipe.json").c_str(), 0600), 0);
  EXPECT_EQ(w.error("basis_save", extend("pipe", "1", stamp("[]"))), kNotExtended);
}

TEST(BasisCommands, an_entry_that_is_not_one_json_value_is_refused_and_the_file_kept) {
  constexpr std::string_view kBad = "the entries to add are not JSON values joined by commas";
  constexpr std::string_view kNone = "no entries to add";
  struct {
    std::string entries;
    std::string_view error;
  } cases[] = {
      {"xx", kBad},
      {"1,", kBad},
      {",1", kBad},
      {"1,,2", kBad},
      {"1],[2", kBad},
      {"1]", kBad},
      {"[1", kBad},
      {"{\"a\":1", kBad},
      {"1 2", kBad},
      {"\"open", kBad},
      {"NaN", kBad},
      {"1e999", kBad},
      {"\xef\xbb\xbf"
       "1",
       kBad},
      {std::string("1\0", 2), kBad},
      {"", kNone},
      {" \n\t ", kNone},
  };
  TempRoot root;
  CommandRunner w(root.data());
  const fs::path file = root.data() / "basis" / "k1.json";
  ASSERT_EQ(w.value("basis_save", save("k1", "[1]")), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    EXPECT_EQ(w.error("basis_save", extend("k1", c.entries, stamp("[1]"))), c.error);
    EXPECT_EQ(read_text(file), "[1]");
  }
  EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"k1.json"});
  // Values of every kind, blanks around them, go in as they are.
  EXPECT_EQ(w.value("basis_save", extend("k1", R"( {"a":[1,{"b":null}]} ,"x",true,-0.5e-3 )", stamp("[1]"))),
            stamp(R"([1, {"a":[1,{"b":null}]} ,"x",true,-0.5e-3 ])"));
}

TEST(BasisCommands, a_whole_save_that_names_what_it_replaces_is_refused_once_another_save_came_between) {
  TempRoot root;
  CommandRunner w(root.data());
  const fs::path file = root.data() / "basis" / "k1.json";
  // No file is the empty text.
  EXPECT_EQ(w.error("basis_save", replace("k1", "[1]", stamp("[]"))),
            "the stored ledger is not the one this save replaces");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(w.value("basis_save", replace("k1", "[1]", stamp(""))), stamp("[1]"));
  EXPECT_EQ(w.value("basis_save", replace("k1", "[1,2]", stamp("[1]"))), stamp("[1,2]"));
  for (const std::string& stale : std::vector<std::string>{stamp("[1]"), stamp("[1,3]"), stamp("")}) {
    EXPECT_EQ(w.error("basis_save", replace("k1", "[7]", stale)),
              "the stored ledger is not the one this save replaces");
    EXPECT_EQ(read_text(file), "[1,2]");
  }
  EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"k1.json"});
}

TEST(BasisCommands, a_stamp_is_read_strictly) {
  TempRoot root;
  CommandRunner w(root.data());
  ASSERT_EQ(w.value("basis_save", save("k1", "[1]")), nullptr);
  const std::string hex = stamp("[1]").substr(2);
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& bad :
       std::vector<std::string>{"3", "3:", ":" + hex, "03:" + hex, "+3:" + hex, "3:" + hex + "0", "3:" + hex.substr(1),
                                "3:" + upper, "3 :" + hex, "18446744073709551616:" + hex}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(w.error("basis_save", extend("k1", "2", bad)),
              "invalid args `base` for command `basis_save`: not a ledger stamp ({length}:{sha256 hex})");
    EXPECT_EQ(w.error("basis_save", replace("k1", "[2]", bad)),
              "invalid args `replaces` for command `basis_save`: not a ledger stamp ({length}:{sha256 hex})");
  }
  EXPECT_EQ(w.error("basis_save", extend("k1", "2", 3)).rfind("invalid args `base` for command `basis_save`: ", 0), 0u);
  EXPECT_EQ(w.error("basis_save", {{"key", "k1"}, {"json", "2"}, {"base", stamp("[1]")}, {"replaces", stamp("[1]")}})
                .rfind("invalid args `replaces` for command `basis_save`: ", 0),
            0u);
  EXPECT_EQ(read_text(root.data() / "basis" / "k1.json"), "[1]");
}

// Loads slice by slice, each call handing back the chain the one before
// gave, to the call from the end that answers the stamp.
struct Sliced {
  std::string text, stamp;
  std::vector<std::string> slices, chains;
  bool kept_differs = false;
};
Sliced load_sliced(CommandRunner& w, std::string_view key, bool kept = false) {
  Sliced out;
  std::uint64_t from = 0;
  std::optional<std::string> chain;
  for (;;) {
    const Json a = w.value("basis_load", slice(key, from, chain, kept));
    EXPECT_TRUE(a.is_object() && a.size() == 5) << a;
    if (!a.is_object()) return out;
    if (a["stamp"].is_string()) {
      EXPECT_EQ(a, Json({{"chain", nullptr},
                         {"next", nullptr},
                         {"stamp", a["stamp"]},
                         {"text", ""},
                         {"kept", a["kept"].is_boolean() ? a["kept"] : Json(nullptr)}}));
      out.stamp = a["stamp"];
      out.kept_differs = a["kept"] == true;
      return out;
    }
    EXPECT_EQ(a["kept"], false);
    out.slices.push_back(a["text"]);
    out.text += out.slices.back();
    chain = a["chain"];
    out.chains.push_back(*chain);
    from = a["next"];
    EXPECT_EQ(from, out.text.size());
  }
}

TEST(BasisCommands, a_sliced_load_answers_the_text_in_slices_of_whole_characters_and_then_its_stamp) {
  TempRoot root;
  CommandRunner w(root.data());
  // Two- and four-byte characters across every slice end.
  std::string text = "[";
  while (text.size() < (5u << 20) / 2) text += "\"\xc3\xa9\xf0\x9f\x98\x80x\",";
  text += "1]";
  ASSERT_EQ(w.value("basis_save", save("k1", text)), nullptr);
  const Sliced got = load_sliced(w, "k1");
  ASSERT_GT(got.slices.size(), 2u);
  // Each slice starts on a character and is cut no more than a character's
  // continuation bytes short of the longest.
  std::size_t longest = 0;
  for (const std::string& part : got.slices) longest = std::max(longest, part.size());
  for (std::size_t i = 0; i < got.slices.size(); ++i) {
    const std::string& part = got.slices[i];
    EXPECT_NE(static_cast<unsigned char>(part[0]) & 0xC0, 0x80) << i;
    if (i + 1 < got.slices.size()) EXPECT_GE(part.size() + 3, longest) << i;
  }
  EXPECT_TRUE(got.text == text) << got.text.size() << " bytes of " << text.size();
  EXPECT_EQ(got.stamp, stamp(text));
  // The chain: the first slice's digest, then each one over the one before and the next slice.
  std::string raw;
  for (std::size_t i = 0; i < got.slices.size(); ++i) {
    const auto d = vault::sha256(vault::bytes_of(raw + got.slices[i]));
    raw.assign(d.begin(), d.end());
    EXPECT_EQ(got.chains[i], vault::to_hex(vault::bytes_of(raw))) << i;
  }
  // A small text is one slice, then the end; no file at all is the end at once.
  ASSERT_EQ(w.value("basis_save", save("k2", "[]")), nullptr);
  EXPECT_EQ(w.value("basis_load", slice("k2", 0)),
            Json({{"chain", sha256_hex("[]")}, {"next", 2}, {"stamp", nullptr}, {"text", "[]"}, {"kept", false}}));
  EXPECT_EQ(w.value("basis_load", slice("k2", 2, sha256_hex("[]"))),
            Json({{"chain", nullptr}, {"next", nullptr}, {"stamp", stamp("[]")}, {"text", ""}, {"kept", false}}));
  EXPECT_EQ(w.value("basis_load", slice("none", 0)),
            Json({{"chain", nullptr}, {"next", nullptr}, {"stamp", stamp("")}, {"text", ""}, {"kept", false}}));
}

TEST(BasisCommands, every_save_keeps_its_text_beside_the_file_and_a_load_says_when_the_file_is_no_longer_it) {
  TempRoot root;
  CommandRunner w(root.data());
  const fs::path file = root.data() / "basis" / "k1.json";
  const fs::path kept = root.data() / "basis" / "k1.json.kept";
  // Each kind of save leaves its text kept.
  ASSERT_EQ(w.value("basis_save", save("k1", "[1]")), nullptr);
  EXPECT_EQ(read_text(kept), "[1]");
  ASSERT_EQ(w.value("basis_save", extend("k1", "2", stamp("[1]"))), stamp("[1,2]"));
  EXPECT_EQ(read_text(kept), "[1,2]");
  ASSERT_EQ(w.value("basis_save", replace("k1", "[1,2,3]", stamp("[1,2]"))), stamp("[1,2,3]"));
  EXPECT_EQ(read_text(kept), "[1,2,3]");
  EXPECT_FALSE(load_sliced(w, "k1").kept_differs);
  // Another program changes the file (a same-length text too) or removes it:
  // the load says so, and the kept copy reads as a text of its own.
  for (const char* other : {"[3]", "[3,2,1]", ""}) {
    SCOPED_TRACE(other);
    write_text(file, other);
    const Sliced got = load_sliced(w, "k1");
    EXPECT_EQ(got.text, other);
    EXPECT_TRUE(got.kept_differs);
    const Sliced copy = load_sliced(w, "k1", true);
    EXPECT_EQ(copy.text, "[1,2,3]");
    EXPECT_FALSE(copy.kept_differs);
  }
  fs::remove(file);
  EXPECT_TRUE(load_sliced(w, "k1").kept_differs);
  // The kept copy goes only with a sliced load; no copy holds nothing to add back.
  EXPECT_EQ(w.error("basis_load", Json({{"key", "k1"}, {"kept", true}})),
            "invalid args `kept` for command `basis_load`: goes with a sliced load only");
  fs::remove(kept);
  EXPECT_FALSE(load_sliced(w, "k1").kept_differs);
  EXPECT_EQ(load_sliced(w, "k1", true).text, "");
}

TEST(BasisCommands, a_sliced_load_of_a_text_replaced_meanwhile_ends_refused) {
  constexpr std::string_view kChanged = "the stored ledger changed while it was read";
  const std::string first = "[\"" + std::string(3 << 20, 'a') + "\"]";
  // Each replacement, given the offset the first slice ended at.
  struct {
    const char* name;
    std::function<std::string(std::size_t)> after;
  } cases[] = {
      {"by a text of the same length", [&](std::size_t) { return "[\"b" + first.substr(3); }},
      {"by a shorter text", [](std::size_t) { return std::string("[1]"); }},
      {"by a text with a character across the offset",
       [](std::size_t next) { return "[\"" + std::string(next - 3, 'c') + "\xe2\x98\x95\"]"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    CommandRunner w(root.data());
    ASSERT_EQ(w.value("basis_save", save("k1", first)), nullptr);
    const Json head = w.value("basis_load", slice("k1", 0));
    ASSERT_TRUE(head.is_object()) << head;
    std::uint64_t from = head["next"];
    std::string chain = head["chain"];
    const std::string after = c.after(from);
    ASSERT_EQ(w.value("basis_save", save("k1", after)), nullptr);
    Answer a;
    for (;;) {
      a = w.call("basis_load", slice("k1", from, chain));
      if (!a.ok) break;
      const Json got = Json::parse(a.payload);
      ASSERT_FALSE(got["stamp"].is_string()) << "a load of two texts answered as one";
      from = got["next"];
      chain = got["chain"];
    }
    EXPECT_EQ(a.payload, kChanged);
    // Read again from its start, it is the new text.
    const Sliced again = load_sliced(w, "k1");
    EXPECT_TRUE(again.text == after);
    EXPECT_EQ(again.stamp, stamp(after));
  }
}

TEST(BasisCommands, a_sliced_load_of_a_text_that_is_not_utf8_fails_and_its_end_answers) {
  TempRoot root;
  CommandRunner w(root.data());
  const fs::path file = root.data() / "basis" / "k1.json";
  const std::string bad(1 << 20, '\x80');  // no character starts anywhere in it
  write_text(file, bad);
  EXPECT_EQ(w.error("basis_load", slice("k1", 0)), "stream did not contain valid UTF-8");
  // A valid text read to its end, then replaced by that one: the end is refused, and answered.
  const std::string good = "[\"" + std::string(bad.size() - 4, 'g') + "\"]";
  write_text(file, good);
  std::uint64_t from = 0;
  std::optional<std::string> chain;
  while (from < good.size()) {
    const Json a = w.value("basis_load", slice("k1", from, chain));
    ASSERT_TRUE(a.is_object()) << a;
    from = a["next"];
    chain = a["chain"];
  }
  write_text(file, bad);
  EXPECT_EQ(w.error("basis_load", slice("k1", from, chain)), "the stored ledger changed while it was read");
}

TEST(BasisCommands, a_sliced_load_takes_only_the_chain_it_handed_out) {
  TempRoot root;
  CommandRunner w(root.data());
  ASSERT_EQ(w.value("basis_save", save("k1", "[1,2]")), nullptr);
  const std::string chain = sha256_hex("[1,2]");
  EXPECT_EQ(w.error("basis_load", slice("k1", 5, sha256_hex("[1,3]"))), "the stored ledger changed while it was read");
  struct {
    Json args;
    std::string error;
  } cases[] = {
      {slice("k1", 2), "invalid args `chain` for command `basis_load`: needed past the first slice"},
      {slice("k1", 0, chain), "invalid args `chain` for command `basis_load`: goes with a later slice only"},
      {{{"key", "k1"}, {"chain", chain}},
       "invalid args `chain` for command `basis_load`: goes with a later slice only"},
      {slice("k1", 5, chain.substr(1)),
       "invalid args `chain` for command `basis_load`: not a SHA-256 digest in lower-case hex"},
      {slice("k1", 5, "A" + chain.substr(1)),
       "invalid args `chain` for command `basis_load`: not a SHA-256 digest in lower-case hex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(w.error("basis_load", c.args), c.error);
  }
  EXPECT_EQ(w.value("basis_load", slice("k1", 5, chain))["stamp"], stamp("[1,2]"));
}

// Two windows over one ledger, each saving as the page does: entries go on
// the text the window last read, and a refused save reads the file again and
// puts the window's own new entries on what it found. The entries of the
// two have the same length, so a check by length alone would take either
// for the other.
TEST(BasisCommands, two_windows_appending_entries_of_one_length_keep_every_entry) {
  TempRoot root;
  CommandRunner a(root.data()), b(root.data());
  ASSERT_EQ(a.value("basis_save", save("k1", "[0]")), nullptr);
  std::string seen_a = load_sliced(a, "k1").stamp, seen_b = load_sliced(b, "k1").stamp;
  ASSERT_EQ(seen_a, stamp("[0]"));
  seen_a = a.value("basis_save", extend("k1", "\"a1\"", seen_a));  // A: [0,"a1"]
  EXPECT_EQ(b.error("basis_save", extend("k1", "\"b1\"", seen_b)), kNotExtended);
  // B's whole ledger from its old view would drop "a1": refused too.
  EXPECT_EQ(b.error("basis_save", replace("k1", "[0,\"b1\"]", seen_b)),
            "the stored ledger is not the one this save replaces");
  // B reads what is stored and adds its entry to it.
  const Sliced now = load_sliced(b, "k1");
  EXPECT_EQ(now.text, "[0,\"a1\"]");
  seen_b = b.value("basis_save", extend("k1", "\"b1\"", now.stamp));
  // A's next entry is refused on B's ledger, the same length as its own.
  EXPECT_EQ(a.error("basis_save", extend("k1", "\"a2\"", seen_a)), kNotExtended);
  seen_a = a.value("basis_save", extend("k1", "\"a2\"", load_sliced(a, "k1").stamp));
  EXPECT_EQ(read_text(root.data() / "basis" / "k1.json"), "[0,\"a1\",\"b1\",\"a2\"]");
  EXPECT_EQ(seen_a, stamp("[0,\"a1\",\"b1\",\"a2\"]"));
}

TEST(BasisCommands, a_data_directory_that_cannot_hold_the_basis_directory_is_an_error) {
  TempRoot root;
  CommandRunner w(root.data());
  write_text(root.data() / "basis", "a file where the directory belongs");
  const std::string text = w.error("basis_load", load("k1"));
  EXPECT_NE(text.rfind("<ok>", 0), 0u);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(w.error("basis_save", save("k1", "x")), text);
}

}  // namespace
}  // namespace morv::test
