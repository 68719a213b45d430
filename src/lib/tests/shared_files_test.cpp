// Files the page's commands write into the data directory (cost basis, held
// blobs) when two running instances share it, when the disk refuses a write,
// when something is planted under a temporary name, and when the directory's
// name is not valid UTF-8. Children are forked before the parent starts any
// dispatcher.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "lib/core/startup.h"
#include "provider/blobs.h"
#include "support/command_harness.h"
#include "support/processes.h"
#include "vault/encoding.h"
#include "vault/hash.h"

namespace morv::test {
namespace {

std::string b64(const std::string& s) {
  return vault::encoding::base64_encode({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The stamp that names a stored ledger text: its length and its SHA-256.
std::string stamp_of(const std::string& t) {
  return std::to_string(t.size()) + ":" + vault::to_hex(vault::sha256(vault::bytes_of(t)));
}

// Save `i` of writer `w`: a ledger-sized text that names both, so a torn or
// mixed file shows.
std::string ledger_text(int w, int i) {
  std::string t = "[" + std::to_string(w) + "," + std::to_string(i) + ",\"";
  t.append(48 * 1024 + static_cast<std::size_t>(i) * 131, static_cast<char>('a' + w));
  return t + "\"]";
}

// (writer, save) of a text ledger_text wrote whole; none for anything else.
std::optional<std::pair<int, int>> ledger_of(const std::string& t) {
  int w = -1, i = -1;
  if (std::sscanf(t.c_str(), "[%d,%d,", &w, &i) != 2 || w < 0 || w > 1 || i < 0) return std::nullopt;
  if (t != ledger_text(w, i)) return std::nullopt;
  return std::pair{w, i};
}

TEST(SharedFiles, two_processes_saving_one_cost_basis_key_get_answers_true_to_the_file) {
  TempRoot root;
  constexpr int kSaves = 50;
  StartLine start;
  auto writer = [&](int w) {
    return spawn([&, w] {
      start.wait();
      CommandRunner r(root.data());
      for (int i = 0; i < kSaves; ++i) {
        const Answer saved = r.call("basis_save", {{"key", "morv1shared"}, {"json", ledger_text(w, i)}});
        if (!saved.ok) return 10;
        // Right after a save answered as done the file holds that save, or a
        // later one of the other writer: never an older one of this writer.
        const Json loaded = r.value("basis_load", {{"key", "morv1shared"}});
        if (!loaded.is_string()) return 20;
        const auto found = ledger_of(loaded.get<std::string>());
        if (!found) return 30;
        if (found->first == w && found->second != i) return 40;
      }
      return 0;
    });
  };
  const pid_t a = writer(0), b = writer(1);
  start.go(2);
  EXPECT_EQ(wait_for(a), 0);
  EXPECT_EQ(wait_for(b), 0);
  const fs::path basis = root.data() / "basis";
  const auto last = ledger_of(read_text(basis / "morv1shared.json"));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->second, kSaves - 1);  // the last save to finish is some writer's last
  EXPECT_EQ(names_in(basis), std::vector<std::string>{"morv1shared.json"});  // no temporary left
}

// Two processes recording into one ledger as the page does: each keeps its
// view of the stored text and its stamp; an entry goes on that text (or, one
// time in three, the view with the entry replaces the whole text), and a
// refused save reads the file again and tries once more. Every entry of
// both ends up stored once, each writer's in its order, and every stamp a
// save answered names the text that writer wrote.
TEST(SharedFiles, two_processes_adding_and_replacing_one_ledger_keep_every_entry) {
  TempRoot root;
  constexpr int kEntries = 80;
  const std::string not_extended = "the stored ledger is not the one the entries extend";
  const std::string not_replaced = "the stored ledger is not the one this save replaces";
  auto entry = [](int w, int i) {
    char e[16];
    std::snprintf(e, sizeof e, "\"%c%04d\"", 'a' + w, i);  // one length for both writers
    return std::string(e);
  };
  StartLine start;
  auto writer = [&](int w) {
    return spawn([&, w] {
      start.wait();
      CommandRunner r(root.data());
      std::string view, seen;
      auto reload = [&] {
        view.clear();
        Json a = {{"key", "shared"}, {"from", 0}};
        for (;;) {
          const Json got = r.value("basis_load", a);
          if (!got.is_object()) return false;  // changed while read: start again
          view += got["text"].get<std::string>();
          if (got["stamp"].is_string()) {
            seen = got["stamp"];
            return true;
          }
          a["from"] = got["next"];
          a["chain"] = got["chain"];
        }
      };
      while (!reload()) {
      }
      for (int i = 0; i < kEntries; ++i) {
        const std::string e = entry(w, i);
        for (;;) {
          const std::string after = view.substr(0, view.size() - 1) + (view == "[]" ? "" : ",") + e + "]";
          const bool whole = i % 3 == 0;
          const Answer a = whole ? r.call("basis_save", {{"key", "shared"}, {"json", after}, {"replaces", seen}})
                                 : r.call("basis_save", {{"key", "shared"}, {"json", e}, {"base", seen}});
          if (a.ok) {
            view = after;
            seen = Json::parse(a.payload);
            if (seen != stamp_of(view)) return 10;
            break;
          }
          if (a.payload != (whole ? not_replaced : not_extended)) return 20;
          while (!reload()) {
          }
        }
      }
      return 0;
    });
  };
  {
    CommandRunner r(root.data());
    ASSERT_EQ(r.value("basis_save", {{"key", "shared"}, {"json", "[]"}}), nullptr);
  }
  const pid_t a = writer(0), b = writer(1);
  start.go(2);
  EXPECT_EQ(wait_for(a), 0);
  EXPECT_EQ(wait_for(b), 0);
  const Json stored = Json::parse(read_text(root.data() / "basis" / "shared.json"));
  std::vector<std::string> of[2];
  for (const Json& e : stored) of[e.get<std::string>()[0] - 'a'].push_back("\"" + e.get<std::string>() + "\"");
  EXPECT_EQ(stored.size(), 2u * kEntries);
  for (int w = 0; w < 2; ++w) {
    std::vector<std::string> want;
    for (int i = 0; i < kEntries; ++i) want.push_back(entry(w, i));
    EXPECT_EQ(of[w], want) << "writer " << w;
  }
  EXPECT_EQ(names_in(root.data() / "basis"), std::vector<std::string>{"shared.json"});
}

TEST(SharedFiles, two_processes_storing_the_same_blobs_both_succeed_and_every_blob_is_whole) {
  TempRoot root;
  constexpr int kBlobs = 50;
  auto blob = [](int i) {
    std::string b(96 * 1024 + static_cast<std::size_t>(i), '\0');
    for (std::size_t k = 0; k < b.size(); ++k) b[k] = static_cast<char>((k * 7 + static_cast<std::size_t>(i)) % 251);
    return b;
  };
  auto cid_of = [](const std::string& b) {
    return provider::sha256_hex({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()});
  };
  StartLine start;
  auto storer = [&] {
    return spawn([&] {
      start.wait();
      CommandRunner r(root.data());
      const Json dir = r.value("provider_dir");
      if (!dir.is_string()) return 10;
      for (int i = 0; i < kBlobs; ++i) {
        const std::string b = blob(i);
        const Json size = r.value("provider_intake_store",
                                  {{"req", {{"blob_dir", dir}, {"cid", "sha256:" + cid_of(b)}, {"data_b64", b64(b)}}}});
        if (size != Json(b.size())) return 20;
      }
      return 0;
    });
  };
  const pid_t a = storer(), b = storer();
  start.go(2);
  EXPECT_EQ(wait_for(a), 0);
  EXPECT_EQ(wait_for(b), 0);
  const fs::path own = root.data() / "provider-blobs";
  std::vector<std::string> expected;
  for (int i = 0; i < kBlobs; ++i) {
    const std::string b = blob(i);
    EXPECT_EQ(read_text(own / cid_of(b)), b) << i;
    expected.push_back(cid_of(b));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(own), expected);  // no temporary left
}

TEST(SharedFiles, a_write_the_disk_refuses_leaves_no_temporary_and_the_old_file) {
  TempRoot root;
  const std::string big(256 * 1024, 'z');
  const std::string big_cid = provider::sha256_hex({reinterpret_cast<const std::uint8_t*>(big.data()), big.size()});
  // A file size limit stands in for a full disk. The child starts with the
  // signal the system sends for it at its default (which ends the process)
  // and then takes the program's own start-up rule: writes past the limit
  // must fail with EFBIG.
  // A stored ledger already past the limit: copying it meets the limit.
  const std::string long_ledger = "[" + std::string(96 * 1024, '1') + "]";
  write_text(root.data() / "basis" / "k3.json", long_ledger);
  const pid_t child = spawn([&] {
    ::signal(SIGXFSZ, SIG_DFL);
    morv::startup::refuse_oversized_writes_with_an_error();
    const rlimit limit{64 * 1024, 64 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
    CommandRunner r(root.data());
    if (!r.call("basis_save", {{"key", "k1"}, {"json", "kept"}}).ok) return 2;
    if (!r.call("basis_save", {{"key", "k2"}, {"json", "[1]"}}).ok) return 2;
    for (int round = 0; round < 2; ++round) {  // a second failure finds no leftover either
      if (r.error("basis_save", {{"key", "k1"}, {"json", big}}) != system_text(EFBIG)) return 3;
      // Entries added at the end of a stored ledger: the copy of the kept
      // text or the entries meet the limit.
      if (r.error("basis_save", {{"key", "k2"}, {"json", "\"" + big + "\""}, {"base", stamp_of("[1]")}}) !=
          system_text(EFBIG))
        return 5;
      if (r.error("basis_save", {{"key", "k3"}, {"json", "2"}, {"base", stamp_of(long_ledger)}}) != system_text(EFBIG))
        return 6;
      const Json dir = r.value("provider_dir");
      if (r.error("provider_intake_store", {{"req", {{"blob_dir", dir}, {"cid", big_cid}, {"data_b64", b64(big)}}}}) !=
          system_text(EFBIG))
        return 4;
    }
    return 0;
  });
  ASSERT_EQ(wait_for(child), 0);
  EXPECT_EQ(names_in(root.data() / "basis"), (std::vector<std::string>{"k1.json", "k2.json", "k3.json"}));
  EXPECT_EQ(read_text(root.data() / "basis" / "k3.json"), long_ledger);
  EXPECT_EQ(read_text(root.data() / "basis" / "k1.json"), "kept");
  EXPECT_EQ(read_text(root.data() / "basis" / "k2.json"), "[1]");
  EXPECT_TRUE(names_in(root.data() / "provider-blobs").empty());
  // Without the limit the same saves go through.
  CommandRunner r(root.data());
  EXPECT_EQ(r.value("basis_save", {{"key", "k1"}, {"json", big}}), nullptr);
  EXPECT_EQ(r.value("basis_load", {{"key", "k1"}}), big);
}

TEST(SharedFiles, links_planted_under_temporary_names_are_never_written_through) {
  TempRoot root;
  const fs::path victim = root.root() / "victim";
  write_text(victim, "untouched");
  const fs::path basis = root.data() / "basis";
  fs::create_directories(basis);
  // The fixed name older builds used, and names shaped like this build's own.
  for (const char* name : {"k1.json.tmp", "k1.json.tmp-0000000000000000", "k1.json.tmp-x"})
    fs::create_symlink(victim, basis / name);
  CommandRunner r(root.data());
  EXPECT_EQ(r.value("basis_save", {{"key", "k1"}, {"json", "ledger"}}), nullptr);
  EXPECT_EQ(read_text(victim), "untouched");
  EXPECT_EQ(names_in(basis), std::vector<std::string>{"k1.json"});
  EXPECT_FALSE(fs::is_symlink(basis / "k1.json"));
  EXPECT_EQ(read_text(basis / "k1.json"), "ledger");
}

TEST(SharedFiles, cost_basis_calls_run_off_the_main_thread_and_land_in_call_order) {
  TempRoot root;
  CommandRunner r(root.data());
  // Large and small saves alternate: were they plain tasks, a small one could
  // finish before the large one called ahead of it.
  std::vector<std::shared_ptr<Answer>> saves;
  std::string last;
  for (int i = 0; i < 24; ++i) {
    last = std::to_string(i) + std::string(i % 2 == 0 ? 2 * 1024 * 1024 : 8, 'l');
    saves.push_back(r.start("basis_save", {{"key", "k1"}, {"json", last}}));
  }
  auto load = r.start("basis_load", {{"key", "k1"}});
  // The calls returned before any of them was answered: none ran on this thread.
  EXPECT_FALSE(saves.front()->answered);
  EXPECT_FALSE(load->answered);
  const Answer loaded = r.wait(load);
  ASSERT_TRUE(loaded.ok) << loaded.payload;
  EXPECT_EQ(Json::parse(loaded.payload), last);
  for (const auto& s : saves) EXPECT_TRUE(s->answered && s->ok);  // each answered before the load
  EXPECT_EQ(read_text(root.data() / "basis" / "k1.json"), last);
}

TEST(SharedFiles, a_data_directory_whose_name_is_not_utf8_still_holds_the_provider_blobs) {
  TempRoot root;
  const fs::path data = root.root() / "d\xff\xfe-data";
  CommandRunner r(data);
  const Json dir = r.value("provider_dir");
  ASSERT_TRUE(dir.is_string()) << dir;
  const std::string shown = dir.get<std::string>();
  EXPECT_EQ(shown, (root.root() / "d\xef\xbf\xbd\xef\xbf\xbd-data" / "provider-blobs").string());
  const std::string foo_cid = provider::sha256_hex({reinterpret_cast<const std::uint8_t*>("foo"), 3});
  EXPECT_EQ(r.value("provider_intake_store", {{"req", {{"blob_dir", shown}, {"cid", foo_cid}, {"data_b64", "Zm9v"}}}}),
            3);
  EXPECT_EQ(r.value("provider_list", {{"req", {{"blob_dir", shown}}}}),
            Json::array({{{"cid", "sha256:" + foo_cid}, {"size", 3}}}));
  EXPECT_EQ(read_text(data / "provider-blobs" / foo_cid), "foo");
  // Another name is still another directory.
  const std::string other = (root.root() / "d\xef\xbf\xbd-data" / "provider-blobs").string();
  EXPECT_EQ(r.error("provider_list", {{"req", {{"blob_dir", other}}}}), "blob_dir is not the provider directory");
}

}  // namespace
}  // namespace morv::test
