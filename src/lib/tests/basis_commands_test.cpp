// The cost-basis commands through the real dispatcher over a private data
// directory: which file a key names, the round trip of any text, and the
// failures that must leave the previous file alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "support/command_harness.h"

namespace morv::test {
namespace {

// The helpers build the argument objects as the page would send them; the text goes under `json`
// although any text is allowed.
Json load(std::string_view key) { return {{"key", key}}; }
Json save(std::string_view key, std::string_view text) { return {{"key", key}, {"json", text}}; }
Json extend(std::string_view key, std::string_view entries, Json base) {
  // `base` is a Json so that a test can pass a length, null or a number out of range.
  return {{"key", key}, {"json", entries}, {"base", std::move(base)}};
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before tests compare them with
  // a list.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(BasisCommands, a_key_names_the_file_of_its_ascii_letters_and_digits) {
  TempRoot root;
  CommandRunner w(root.data());
  const fs::path basis = root.data() / "basis";
  // A file name keeps at most 128 characters of the key. 200 q's and 128 q's followed by ZZZ are
  // therefore cut to the same name.
  const std::string letters200(200, 'q');
  // Each case saves under `key` and loads under `same_file_as`, so it passes only if both keys
  // lead to one file. Dropping dots and slashes is also what keeps ../../etc/passwd inside the
  // basis directory, as etcpasswd.json.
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
  // Four cases must leave exactly four files: no second spelling of a name and no temporary.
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
  // A load with a usable key does make the directory, so its absence shows that the key is checked
  // first.
  EXPECT_FALSE(fs::exists(root.data() / "basis"));
}

TEST(BasisCommands, loading_a_key_never_saved_is_empty_and_makes_the_directory) {
  TempRoot root;
  CommandRunner w(root.data());
  // A missing file is an ordinary first use and reads as an empty text; the load makes the
  // directory but no file in it.
  EXPECT_EQ(w.value("basis_load", load("acct0")), "");
  EXPECT_TRUE(fs::is_directory(root.data() / "basis"));
  EXPECT_TRUE(names_in(root.data() / "basis").empty());
}

TEST(BasisCommands, any_text_comes_back_byte_for_byte_and_an_empty_text_is_an_empty_file) {
  TempRoot root;
  CommandRunner w(root.data());
  // The text with a NUL is given its length of 6, since a literal without one would end at the NUL
  // and the test would cover a single letter.
  for (std::string text : {std::string("[{\"denom\":\"uatom\",\"amount\":1.5}]"), std::string("not json \xe2\x80\xa8 \xf0\x9f\x98\x80"),
                           std::string("a\0b\r\n\t", 6), std::string()}) {
    EXPECT_EQ(w.value("basis_save", save("k1", text)), nullptr);
    // The file is read directly as well as through the command; otherwise a change made on saving
    // and undone on loading would go unnoticed.
    EXPECT_EQ(read_text(root.data() / "basis" / "k1.json"), text);
    EXPECT_EQ(w.value("basis_load", load("k1")), text);
  }
  EXPECT_EQ(names_in(root.data() / "basis"), std::vector<std::string>{"k1.json"});
}

TEST(BasisCommands, a_temporary_left_by_an_interrupted_save_is_never_read_and_is_overwritten) {
  TempRoot root;
  CommandRunner w(root.data());
  write_text(root.data() / "basis" / "k1.json.tmp", "half a ledg");
  // The temporary is ignored, not taken as a recovered ledger: until a save has finished, the key
  // counts as never saved.
  EXPECT_EQ(w.value("basis_load", load("k1")), "");
  write_text(root.data() / "basis" / "k1.json", "old");
  EXPECT_EQ(w.value("basis_load", load("k1")), "old");
  EXPECT_EQ(w.value("basis_save", save("k1", "new")), nullptr);
  // The save writes over the stale temporary and then renames it, so the leftover name is gone
  // afterwards.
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
  // The expected text is taken from the system's own message for the error, so the test does not
  // depend on its wording.
  EXPECT_EQ(w.error("basis_save", save("k2", "x")), std::error_code(EISDIR, std::generic_category()).message());
  EXPECT_TRUE(fs::is_directory(basis / "k2.json" / "inside"));
  // No k2.json.tmp may be left behind by the failed rename.
  EXPECT_EQ(names_in(basis), (std::vector<std::string>{"k1.json", "k2.json"}));
  EXPECT_EQ(read_text(basis / "k1.json"), "kept");
}

TEST(BasisCommands, a_load_that_cannot_read_the_file_is_an_error_not_an_empty_ledger) {
  TempRoot root;
  CommandRunner w(root.data());
  const fs::path basis = root.data() / "basis";
  fs::create_directories(basis / "dir.json");
  // Answering with an empty text here would look like a key never saved, and the next save could
  // then replace a ledger that exists.
  EXPECT_EQ(w.error("basis_load", load("dir")), std::error_code(EISDIR, std::generic_category()).message());
  // 0xc3 opens a two-byte sequence, but 0x28 cannot continue it. The load reports this instead of
  // handing back altered text.
  write_text(basis / "bad.json", "ok \xc3\x28");
  EXPECT_EQ(w.error("basis_load", load("bad")), "stream did not contain valid UTF-8");
}

TEST(BasisCommands, only_a_regular_file_is_read_and_a_planted_pipe_or_device_holds_up_no_call) {
  TempRoot root;
  CommandRunner w(root.data());
  const fs::path basis = root.data() / "basis";
  fs::create_directories(basis);
  // Opening a pipe for reading normally waits for a writer, and reading /dev/zero never comes to
  // an end. Either would block the basis commands for good, since they run one after another.
  ASSERT_EQ(::mkfifo((basis / "pipe.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", basis / "zero.json");
  write_text(root.root() / "elsewhere.json", "linked ledger");
  fs::create_symlink(root.root() / "elsewhere.json", basis / "linked.json");
  EXPECT_EQ(w.error("basis_load", load("pipe")), "not a regular file");
  EXPECT_EQ(w.error("basis_load", load("zero")), "not a regular file");
  // A link is followed and judged by what it leads to: a regular file is read even when it lies
  // outside the directory.
  EXPECT_EQ(w.value("basis_load", load("linked")), "linked ledger");
  // The calls queued behind them are answered, and a save puts a ledger
  // where the pipe was.
  EXPECT_EQ(w.value("basis_save", save("k1", "after")), nullptr);
  EXPECT_EQ(w.value("basis_load", load("k1")), "after");
  EXPECT_EQ(w.value("basis_save", save("pipe", "a ledger now")), nullptr);
  EXPECT_EQ(w.value("basis_load", load("pipe")), "a ledger now");
}

TEST(BasisCommands, entries_given_with_the_stored_length_go_at_the_end_of_the_stored_array) {
  struct {
    std::string stored, entries, after;
  } cases[] = {
      {"[]", R"({"a":1})", R"([{"a":1}])"},
      {"[1]", "2,3", "[1,2,3]"},
      {"[ \n]", "2", "[ \n2]"},
      {"[\"caf\xc3\xa9\"]", "\"\xe2\x98\x95\"", "[\"caf\xc3\xa9\",\"\xe2\x98\x95\"]"},  // base counts bytes
  };
  TempRoot root;
  CommandRunner w(root.data());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_EQ(w.value("basis_save", save("k1", c.stored)), nullptr);
    // The base is the length in bytes of the text the entries extend. The stored text with the
    // accented letter has 8 characters but 9 bytes, and 9 is what must be sent.
    EXPECT_EQ(w.value("basis_save", extend("k1", c.entries, c.stored.size())), nullptr);
    // A comma is put in only when the array already has an entry. An array holding nothing but
    // white space counts as empty and keeps that space.
    EXPECT_EQ(w.value("basis_load", load("k1")), c.after);
  }
  EXPECT_EQ(names_in(root.data() / "basis"), std::vector<std::string>{"k1.json"});
  // A null base is a whole save.
  EXPECT_EQ(w.value("basis_save", extend("k1", "[9]", nullptr)), nullptr);
  EXPECT_EQ(read_text(root.data() / "basis" / "k1.json"), "[9]");
}

TEST(BasisCommands, saves_that_add_entries_leave_what_one_whole_save_of_them_writes) {
  TempRoot root;
  CommandRunner w(root.data());
  // Two lines spell their letters as escapes and one holds raw UTF-8. Both forms must survive as
  // written, so the entries cannot be parsed and written out again on the way.
  const std::string lines[] = {
      R"({"denom":"uatom","amount":-10,"costUsd":0,"proceedsUsd":20,"ts":1700000000123,"kind":"swap","ref":"caf\u00e9"})",
      R"({"denom":"uosmo","amount":5,"costUsd":20,"ts":1700000000123,"kind":"swap","ref":"\u2615"})",
      "{\"denom\":\"u\xc3\xa9\",\"amount\":1.5,\"costUsd\":3,\"ts\":1,\"kind\":\"swap\"}",
  };
  const std::string whole = "[" + lines[0] + "," + lines[1] + "," + lines[2] + "]";
  ASSERT_EQ(w.value("basis_save", save("k1", "[" + lines[0] + "]")), nullptr);
  // The stored text is the first line and its two brackets, hence the size plus 2.
  ASSERT_EQ(w.value("basis_save", extend("k1", lines[1] + "," + lines[2], lines[0].size() + 2)), nullptr);
  ASSERT_EQ(w.value("basis_save", save("k2", whole)), nullptr);
  EXPECT_EQ(read_text(root.data() / "basis" / "k1.json"), read_text(root.data() / "basis" / "k2.json"));
  EXPECT_EQ(w.value("basis_load", load("k1")), whole);
}

TEST(BasisCommands, entries_for_a_stored_text_that_is_not_the_one_they_extend_are_refused_and_change_nothing) {
  constexpr std::string_view kNotExtended = "the stored ledger is not the one the entries extend";
  // Length and shape both count. "[1]" and a newline has the expected 4 bytes but does not end in
  // a bracket, and "]" has its 1 byte but no opening one; both are refused although the length
  // fits.
  struct {
    const char* name;
    std::optional<std::string> stored;  // none: no file
    std::string entries;
    std::uint64_t base;
    std::string_view error;
  } cases[] = {
      {"a longer file", "[1,2]", "3", 3, kNotExtended},
      {"a shorter file", "[1]", "3", 5, kNotExtended},
      {"text after the array", "[1]\n", "3", 4, kNotExtended},
      {"no closing bracket", "[1,2", "3", 4, kNotExtended},
      {"no opening bracket", "1,2]", "3", 4, kNotExtended},
      {"a lone bracket", "]", "3", 1, kNotExtended},
      {"an empty file", "", "3", 0, kNotExtended},
      {"no file", std::nullopt, "3", 2, kNotExtended},
      {"no entries", "[1]", "", 3, "no entries to add"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    CommandRunner w(root.data());
    const fs::path file = root.data() / "basis" / "k1.json";
    if (c.stored) ASSERT_EQ(w.value("basis_save", save("k1", *c.stored)), nullptr);
    EXPECT_EQ(w.error("basis_save", extend("k1", c.entries, c.base)), c.error);
    // The directory may not exist after a refusal, and listing a missing one would throw.
    fs::create_directories(file.parent_path());
    // A refused extension must not create the file either, as the case without one checks.
    EXPECT_EQ(names_in(file.parent_path()), c.stored ? std::vector<std::string>{"k1.json"} : std::vector<std::string>{});
    if (c.stored) EXPECT_EQ(read_text(file), *c.stored);
  }
  // Something else than a regular file under the name is refused the same way.
  TempRoot root;
  CommandRunner w(root.data());
  const fs::path basis = root.data() / "basis";
  fs::create_directories(basis);
  ASSERT_EQ(::mkfifo((basis / "pipe.json").c_str(), 0600), 0);
  EXPECT_EQ(w.error("basis_save", extend("pipe", "1", 0)), kNotExtended);
  // A negative base fails while the arguments are read, before the file is looked at. Only the
  // start of the text is compared, so the reader's wording after it is left open.
  EXPECT_EQ(w.error("basis_save", extend("pipe", "1", -1)).rfind("invalid args `base` for command `basis_save`: ", 0), 0u);
}

TEST(BasisCommands, a_data_directory_that_cannot_hold_the_basis_directory_is_an_error) {
  TempRoot root;
  CommandRunner w(root.data());
  write_text(root.data() / "basis", "a file where the directory belongs");
  const std::string text = w.error("basis_load", load("k1"));
  EXPECT_NE(text.rfind("<ok>", 0), 0u);
  EXPECT_FALSE(text.empty());
  // The wording is left open, but load and save must report the same failure in the same words.
  EXPECT_EQ(w.error("basis_save", save("k1", "x")), text);
}

}  // namespace
}  // namespace morv::test
