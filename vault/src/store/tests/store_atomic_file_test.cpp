/*
 * Exercises on real files how the store replaces a file and how it destroys one. A write goes to
 * the sibling name given by tmp_path and is then renamed over the target, so the tests look at the
 * target, at a leftover temporary and at files linked to either name. Failures are real ones: a
 * directory in the way, a file-size limit, a child process killed in mid-write. Where a child is
 * forked, the parent makes the checks after waitpid has returned. The shredding half covers single
 * files first and then the whole set of names derived from one vault path.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "store_test_support.h"
#include "vault/atomic_file.h"
#include "vault/sealed.h"

namespace {

namespace fs = std::filesystem;
namespace store = vault::store;
using store_test::mode_of;
using store_test::read_text;
using store_test::TempDir;
using store_test::write_text;
using vault::StoreError;

// The key and accounts names replace the .json extension, while the quarantine and temporary names
// append to the complete file name. Appending keeps the temporaries apart: vault.json.tmp and
// vault.key.tmp would both be vault.tmp if the extension were replaced.
TEST(VaultFileNames, derive_from_the_vault_path) {
  const fs::path p = "/d/vault.json";
  EXPECT_EQ(store::device_key_path(p), "/d/vault.key");
  EXPECT_EQ(store::accounts_path(p), "/d/vault.accounts.json");
  EXPECT_EQ(store::accounts_quarantine_path(p), "/d/vault.accounts.json.bad");
  EXPECT_EQ(store::tmp_path(p), "/d/vault.json.tmp");
  EXPECT_EQ(store::tmp_path(store::device_key_path(p)), "/d/vault.key.tmp");
}

TEST(WriteSealed, replaces_the_target_with_mode_0600_and_no_temporary_left) {
  TempDir dir;
  const fs::path target = dir.root() / "f.json";
  // The first pass creates the file, the second shrinks it from five bytes to none and the third
  // grows it again. An empty content is thus a valid write, and nothing of a longer predecessor
  // may remain.
  for (std::string_view content : {"first", "", "second, longer content"}) {
    ASSERT_TRUE(store::write_sealed(target, content));
    EXPECT_EQ(read_text(target), content);
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_FALSE(fs::exists(store::tmp_path(target)));
  }
}

TEST(WriteSealed, a_missing_directory_is_an_io_error_and_creates_nothing) {
  TempDir dir;
  const fs::path target = dir.root() / "missing" / "f.json";
  EXPECT_EQ(store::write_sealed(target, "x").error(), StoreError::Io);
  EXPECT_FALSE(fs::exists(target.parent_path()));
}

TEST(WriteSealed, a_stray_temporary_never_passes_on_its_bits_or_links) {
  TempDir dir;
  const fs::path target = dir.root() / "f.json";
  const fs::path tmp = store::tmp_path(target);
  // A wide-open leftover temporary.
  write_text(tmp, "stale stale stale");
  // Rename carries the mode of the temporary over to the target. A writer that reused this inode
  // would leave the target at 0666, so the 0600 check below shows that the old bits were dropped.
  fs::permissions(tmp, static_cast<fs::perms>(0666));
  ASSERT_TRUE(store::write_sealed(target, "new"));
  EXPECT_EQ(read_text(target), "new");
  EXPECT_EQ(mode_of(target), 0600u);
  // A symbolic link planted as the temporary: its target is not written.
  const fs::path victim = dir.root() / "victim";
  write_text(victim, "keep me");
  fs::create_symlink(victim, tmp);
  ASSERT_TRUE(store::write_sealed(target, "newer"));
  EXPECT_EQ(read_text(victim), "keep me");
  EXPECT_EQ(read_text(target), "newer");
  // Rename moves the link itself, not what it points to. Had the planted link been kept as the
  // temporary, the target would now be a link to the victim.
  EXPECT_FALSE(fs::is_symlink(target));
  // A hard link as the temporary: the other name keeps its content.
  fs::create_hard_link(victim, tmp);
  // Both names share one inode here, so truncating or writing the temporary in place would change
  // the victim as well. The write has to start from a new inode.
  ASSERT_TRUE(store::write_sealed(target, "newest"));
  EXPECT_EQ(read_text(victim), "keep me");
}

TEST(WriteSealed, a_symbolic_link_as_target_is_replaced_not_followed) {
  TempDir dir;
  const fs::path victim = dir.root() / "victim";
  write_text(victim, "keep me");
  const fs::path target = dir.root() / "f.json";
  fs::create_symlink(victim, target);
  ASSERT_TRUE(store::write_sealed(target, "mine"));
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(read_text(target), "mine");
  EXPECT_EQ(read_text(victim), "keep me");
}

TEST(WriteSealed, a_failed_rename_keeps_the_old_target_and_the_next_write_recovers) {
  TempDir dir;
  const fs::path target = dir.root() / "f.json";
  ASSERT_TRUE(store::write_sealed(target, "old"));
  // Make the rename fail: the target's name is now a non-empty directory.
  fs::rename(target, dir.root() / "old");
  // The child entry x matters: a regular file cannot be renamed over a directory, and the entry
  // also keeps the directory from being removed by a plain rmdir.
  fs::create_directories(target / "x");
  EXPECT_EQ(store::write_sealed(target, "new").error(), StoreError::Io);
  // After a failed rename the complete temporary stays behind, unlike after a refused write, where
  // it is removed. The next write must therefore cope with an existing temporary, which the end of
  // this test checks.
  EXPECT_EQ(read_text(store::tmp_path(target)), "new");
  fs::remove_all(target);
  fs::rename(dir.root() / "old", target);
  ASSERT_TRUE(store::write_sealed(target, "newest"));
  EXPECT_EQ(read_text(target), "newest");
  EXPECT_FALSE(fs::exists(store::tmp_path(target)));
}

TEST(WriteSealed, a_write_the_system_refuses_keeps_the_old_file_and_leaves_no_temporary) {
  TempDir dir;
  const fs::path target = dir.root() / "f.json";
  ASSERT_TRUE(store::write_sealed(target, "old"));
  // A file-size limit, with its signal ignored as the program has it: the
  // write fails with EFBIG partway through the temporary.
  const pid_t child = ::fork();
  // The limit and the ignored signal are set in the child only, because both last for the life of
  // a process and would affect the tests that follow.
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The 64 KiB content is four times the 16 KiB limit, so the first part of the temporary can be
    // written before the system refuses the rest.
    const rlimit limit{16 * 1024, 16 * 1024};
    // Exit code 1 means the limit could not be set, 2 that the write gave the wrong result. _exit
    // runs no destructors, so the child's copy of TempDir does not act on the directory the parent
    // still inspects.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(1);
    const auto refused = store::write_sealed(target, std::string(64 * 1024, 'n'));
    ::_exit(!refused && refused.error() == StoreError::Io ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by SIGXFSZ would fail here, before its exit code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_text(target), "old");
  EXPECT_FALSE(fs::exists(store::tmp_path(target)));
}

// A writer killed at any moment leaves the target with its complete old
// content (or, after the rename, the complete new one).
TEST(WriteSealed, a_writer_killed_mid_way_leaves_the_old_file_intact_and_readable) {
  TempDir dir;
  const std::array<std::uint8_t, 20> id{};
  const std::vector<std::uint8_t> secret(64, 0x5a);
  ASSERT_TRUE(store::seal_new(secret, "pw", dir.vault(), id));
  const std::string old_content = read_text(dir.vault());

  // 1. The child writes the temporary and dies before renaming.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child writes the temporary by hand instead of calling the store, which stops the
    // sequence exactly between write and rename.
    const fs::path tmp = store::tmp_path(dir.vault());
    FILE* f = std::fopen(tmp.c_str(), "w");
    std::fputs("{\"v\":2,\"salt\":\"half-writ", f);
    // _exit does not flush stdio buffers; without this call the temporary would stay empty instead
    // of holding half a document.
    std::fflush(f);
    ::_exit(0);  // no rename
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(read_text(dir.vault()), old_content);
  // The half-written temporary is still in place, so this also shows that opening the vault is not
  // disturbed by it.
  EXPECT_TRUE(store::open("pw", dir.vault()));

  // 2. Children killed by SIGKILL while looping over whole re-seals.
  for (int round = 0; round < 3; ++round) {
    // The pipe tells the parent that the child has finished one whole pass, so the kill falls into
    // the running loop and not into its start. The delay after that is 3, 10 and 17 ms for rounds
    // 0, 1 and 2, to hit different points of the loop.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      const std::string big(1 << 20, 'x');
      bool told = false;
      for (;;) {
        // Large writes widen the window between write and rename.
        (void)store::write_sealed(dir.root() / "big", big);
        (void)store::reseal(secret, "pw", dir.vault(), id);
        if (!told) {
          (void)::write(ready[1], "r", 1);
          told = true;
        }
      }
    }
    ::close(ready[1]);
    char c;
    // The parent has closed its own write end, so if the child dies early this read returns 0 and
    // the test fails instead of waiting forever.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(3000 + round * 7000));
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child's loop has no exit, so being ended by a signal is the expected outcome.
    EXPECT_TRUE(WIFSIGNALED(status));
    auto opened = store::open("pw", dir.vault());
    ASSERT_TRUE(opened) << "round " << round << ": " << vault::store_error_text(opened.error());
    // The secret is compared, not the file's bytes: the vault was re-sealed an unknown number of
    // times, and the file from before or after the last rename is equally valid.
    EXPECT_EQ(std::vector<std::uint8_t>(opened->data(), opened->data() + opened->size()), secret);
  }
}

TEST(ShredOne, zeroes_then_unlinks_and_treats_absence_as_success) {
  TempDir dir;
  const fs::path f = dir.root() / "secret";
  EXPECT_TRUE(store::shred_one(f));  // absent
  // A file of length zero has nothing to overwrite but must still be unlinked.
  write_text(f, "");
  EXPECT_TRUE(store::shred_one(f));
  EXPECT_FALSE(fs::exists(f));

  // Zeroing is observable through a second hard link to the same inode.
  write_text(f, "top secret");
  const fs::path witness = dir.root() / "witness";
  fs::create_hard_link(f, witness);
  EXPECT_TRUE(store::shred_one(f));
  EXPECT_FALSE(fs::exists(f));
  // Ten zero bytes match the length of "top secret": the content is overwritten in place and the
  // file is not truncated first.
  EXPECT_EQ(read_text(witness), std::string(10, '\0'));
}

TEST(ShredOne, a_symbolic_link_is_unlinked_without_touching_its_target) {
  TempDir dir;
  const fs::path victim = dir.root() / "victim";
  write_text(victim, "keep me");
  const fs::path link = dir.root() / "link";
  fs::create_symlink(victim, link);
  EXPECT_TRUE(store::shred_one(link));
  // is_symlink examines the link itself and is also false when nothing has that name, so this
  // checks the removal.
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read_text(victim), "keep me");
}

TEST(ShredOne, a_file_that_cannot_be_opened_is_still_removed_and_a_failed_unlink_reported) {
  TempDir dir;
  const fs::path fifo = dir.root() / "fifo";
  // A plain blocking open of a FIFO waits until the other end is opened, and no process here does
  // that.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(store::shred_one(fifo));  // never blocks on a FIFO
  EXPECT_FALSE(fs::exists(fifo));
  const fs::path d = dir.root() / "dir";
  fs::create_directories(d / "x");
  EXPECT_EQ(store::shred_one(d).error(), StoreError::Io);
}

TEST(ShredAndRemove, removes_the_seven_vault_files_and_spares_the_recovery_store) {
  TempDir dir;
  const fs::path p = dir.vault();
  const fs::path files[] = {p,
                            store::device_key_path(p),
                            store::tmp_path(p),
                            store::tmp_path(store::device_key_path(p)),
                            store::accounts_path(p),
                            store::tmp_path(store::accounts_path(p)),
                            store::accounts_quarantine_path(p)};
  for (const auto& f : files) write_text(f, "data");
  // These two names start with the vault's stem as well, so a removal by prefix instead of by
  // exact name would take them along.
  const fs::path lock = p.parent_path() / "vault.streaming-recovery.lock";
  const fs::path records = p.parent_path() / "vault.streaming-recovery";
  write_text(lock, "");
  write_text(records / "a.bin", "r");
  EXPECT_TRUE(store::shred_and_remove(p));
  for (const auto& f : files) EXPECT_FALSE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::exists(lock));
  EXPECT_TRUE(fs::exists(records / "a.bin"));
  // Nothing there at all: success.
  EXPECT_TRUE(store::shred_and_remove(p));
}

TEST(ShredAndRemove, reports_vault_json_then_vault_key_failures_only) {
  TempDir dir;
  const fs::path p = dir.vault();
  struct Case {
    fs::path blocked;
    bool ok;
  };
  // Only the vault and its key decide the result. With the accounts path blocked the call still
  // succeeds, although that entry remains on disk.
  const Case cases[] = {
      {p, false}, {store::device_key_path(p), false}, {store::accounts_path(p), true}, {store::tmp_path(p), true}};
  for (const Case& c : cases) {
    fs::create_directories(c.blocked / "x");  // a non-empty directory cannot be unlinked
    // Written anew for each case, because the previous call has removed it. It serves as the
    // witness that the call went on past the blocked path.
    write_text(store::accounts_quarantine_path(p), "q");
    vault::Status s = store::shred_and_remove(p);
    EXPECT_EQ(s.has_value(), c.ok) << c.blocked;
    if (!s) {
      EXPECT_EQ(s.error(), StoreError::Io);
    }
    EXPECT_FALSE(fs::exists(store::accounts_quarantine_path(p)));  // the rest still processed
    // Clears the obstacle so that the next case has exactly one blocked path.
    fs::remove_all(c.blocked);
  }
}

}  // namespace
