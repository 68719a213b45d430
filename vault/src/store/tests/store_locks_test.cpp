/*
 * Exercises the lifecycle lock that guards a vault and its streaming-recovery records. Access
 * takes it shared and mutation takes it exclusively; lock_if_no_records also takes it exclusively
 * but gives it back when a record exists. The tests look at the lock from outside with flock
 * probes, from other threads, and from forked children that report over pipes. Waits have an upper
 * bound where a lock that is never granted would otherwise hang the run.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <thread>

#include "store_test_support.h"
#include "vault/accounts.h"
#include "vault/atomic_file.h"
#include "vault/device.h"
#include "vault/locks.h"
#include "vault/sealed.h"

namespace {

namespace fs = std::filesystem;
namespace sr = vault::session_recovery;
namespace store = vault::store;
using store_test::mode_of;
using store_test::TempDir;
using store_test::write_text;
using Kind = vault::SessionRecoveryError::Kind;

// The lock file lies beside the record directory, not inside it, so it can be taken while that
// directory does not exist. Both names are spelled out here instead of being taken from the
// library, which makes a rename show up.
fs::path lock_file_of(const fs::path& p) { return p.parent_path() / "vault.streaming-recovery.lock"; }
fs::path records_of(const fs::path& p) { return p.parent_path() / "vault.streaming-recovery"; }

// True when someone else holds a lock on `path` that conflicts with `op`.
bool conflicts(const fs::path& path, int op) {
  // An flock belongs to the open file, not to the process, so this fresh open also conflicts with
  // a lock held by the test itself. Probing with LOCK_EX finds any holder; probing with LOCK_SH
  // finds only an exclusive one. The close drops whatever the probe obtained.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool busy = ::flock(fd, op | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return busy;
}

// Waits up to `ms` for one byte on `fd`.
bool readable_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  // A hang-up also makes poll return 1, so a child that exits without writing ends the wait too.
  // Its exit code, read through finish, tells whether it got the lock.
  return ::poll(&p, 1, ms) == 1;
}

TEST(LifecyclePaths, builds_the_four_paths_and_creates_a_missing_directory_0700) {
  TempDir dir;
  const fs::path p = dir.root() / "a" / "b" / "vault.json";
  auto paths = sr::lifecycle_paths(p);
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->vault_dir, p.parent_path());
  EXPECT_EQ(paths->record_dir, records_of(p));
  EXPECT_EQ(paths->lock_file, lock_file_of(p));
  // The record for the session id of 64 zeros has a path of its own in the result.
  EXPECT_EQ(paths->zero_session_record, records_of(p) / (std::string(64, '0') + ".bin"));
  EXPECT_EQ(mode_of(p.parent_path()), 0700u);
  EXPECT_EQ(mode_of(p.parent_path().parent_path()), 0700u);
  // An existing directory keeps its bits.
  fs::permissions(p.parent_path(), static_cast<fs::perms>(0755));
  ASSERT_TRUE(sr::lifecycle_paths(p));
  EXPECT_EQ(mode_of(p.parent_path()), 0755u);
}

TEST(LifecyclePaths, refuses_a_path_without_parent_and_a_linked_directory) {
  // A bare file name has an empty parent path, so there is no directory in which to place the lock
  // or the records.
  EXPECT_EQ(sr::lifecycle_paths("vault.json").error(), Kind::Io);
  TempDir dir;
  fs::create_directories(dir.root() / "real");
  // The link leads to a real directory, so the refusal comes from the link itself and not from a
  // missing target.
  fs::create_directory_symlink(dir.root() / "real", dir.root() / "link");
  auto r = sr::lifecycle_paths(dir.root() / "link" / "vault.json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "streaming recovery record is corrupt");
}

TEST(LockFile, is_created_0600_repaired_to_0600_and_must_be_a_plain_file) {
  TempDir dir;
  const fs::path p = dir.vault();
  { ASSERT_TRUE(sr::lock_for_vault_access(p)); }
  EXPECT_EQ(mode_of(lock_file_of(p)), 0600u);
  // The guard above ended with its braces. Were it still alive, the exclusive request below would
  // wait for this same thread, since separate opens of one file conflict even within a process.
  fs::permissions(lock_file_of(p), static_cast<fs::perms>(0644));
  { ASSERT_TRUE(sr::lock_for_vault_mutation(p)); }
  EXPECT_EQ(mode_of(lock_file_of(p)), 0600u);

  fs::remove(lock_file_of(p));
  write_text(dir.root() / "elsewhere", "");
  fs::create_symlink(dir.root() / "elsewhere", lock_file_of(p));
  auto linked = sr::lock_for_vault_access(p);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().text(), "streaming recovery record is corrupt");

  fs::remove(lock_file_of(p));
  fs::create_directory(lock_file_of(p));
  auto directory = sr::lock_for_vault_mutation(p);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().text(), "streaming recovery io error");
  // The OS error number stays available to the caller although the text does not show it.
  EXPECT_NE(directory.error().os_error(), 0);
}

TEST(LockIfNoRecords, only_a_bin_extension_counts_as_a_record) {
  struct Case {
    const char* name;
    bool record;
  };
  // The rule follows the last extension and is case-sensitive: "x.y.bin" counts, "a.BIN" does not,
  // and "a.bin.tmp" ends in ".tmp". A name that is just ".bin" is a dot file without an extension
  // in std::filesystem.
  const Case cases[] = {{"a.bin", true}, {"x.y.bin", true},    {"a.BIN", false},  {".bin", false},
                        {"bin", false},  {"a.bin.tmp", false}, {"a.binx", false}, {"a.", false}};
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path p = dir.vault();
    write_text(records_of(p) / c.name, "r");
    auto r = sr::lock_if_no_records(p);
    ASSERT_TRUE(r) << c.name;
    // The result has two layers. The outer one reports failure; the inner optional is empty when a
    // record exists, which is a valid answer and not an error.
    EXPECT_EQ(!r->has_value(), c.record) << c.name;
    if (c.record) {
      EXPECT_FALSE(conflicts(lock_file_of(p), LOCK_EX)) << "lock kept after a refusal";
    } else {
      EXPECT_TRUE(conflicts(lock_file_of(p), LOCK_SH)) << "no exclusive lock held";
    }
  }
  // A directory entry named like a record counts too.
  TempDir dir;
  fs::create_directories(records_of(dir.vault()) / "d.bin");
  EXPECT_FALSE(sr::lock_if_no_records(dir.vault())->has_value());
}

TEST(LockIfNoRecords, missing_or_empty_record_directory_lets_the_lock_through) {
  TempDir dir;
  const fs::path p = dir.vault();
  {
    auto r = sr::lock_if_no_records(p);
    ASSERT_TRUE(r && r->has_value());
  }
  EXPECT_FALSE(fs::exists(records_of(p)));  // never created
  fs::create_directories(records_of(p));
  // A wider mode makes it visible which call touches the directory: the plain lock leaves 0755
  // alone, while lock_if_no_records tightens it to 0700 before looking inside.
  fs::permissions(records_of(p), static_cast<fs::perms>(0755));
  { ASSERT_TRUE(sr::lock_for_vault_access(p)); }
  EXPECT_EQ(mode_of(records_of(p)), 0755u);  // plain locks do not look at it
  auto r = sr::lock_if_no_records(p);
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ(mode_of(records_of(p)), 0700u);
}

TEST(LockIfNoRecords, a_linked_record_directory_is_corrupt_and_releases_the_lock) {
  TempDir dir;
  const fs::path p = dir.vault();
  fs::create_directories(dir.root() / "real");
  fs::create_directories(p.parent_path());
  fs::create_directory_symlink(dir.root() / "real", records_of(p));
  auto r = sr::lock_if_no_records(p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "streaming recovery record is corrupt");
  // The directory is examined with the lock already held, so the error path must let go of it.
  // Otherwise the second call below would wait on a lock nobody will release.
  EXPECT_FALSE(conflicts(lock_file_of(p), LOCK_EX));
  fs::remove(records_of(p));
  write_text(records_of(p), "a plain file");
  EXPECT_EQ(sr::lock_if_no_records(p).error(), Kind::CorruptRecord);
}

TEST(LockContention, threads_of_one_process_exclude_each_other) {
  TempDir dir;
  const fs::path p = dir.vault();
  auto exclusive = sr::lock_for_vault_mutation(p);
  ASSERT_TRUE(exclusive);
  auto waiter = std::async(std::launch::async, [&] {
    auto shared = sr::lock_for_vault_access(p);
    return shared.has_value();
  });
  // This is EXPECT and not ASSERT because returning here would destroy the future first, and its
  // destructor waits for the thread while the exclusive lock is still held.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
  exclusive->release();
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(waiter.get());

  // Two shared holders run side by side.
  auto first = sr::lock_for_vault_access(p);
  ASSERT_TRUE(first);
  // If shared holders excluded each other, this thread would wait on `first` and the bounded wait
  // below would run out.
  auto second = std::async(std::launch::async, [&] { return sr::lock_for_vault_access(p).has_value(); });
  ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(second.get());
}

// The child asks for a lock, reports "got it" over a pipe, then waits for the
// parent to close the other pipe before it exits.
struct Child {
  pid_t pid = -1;
  int got = -1;      // parent reads
  // No byte is ever sent here; closing the descriptor is the signal.
  int release = -1;  // parent closes to let the child go
};

Child spawn_locker(const fs::path& p, bool exclusive) {
  // The `got` pipe runs from child to parent, the `release` pipe from parent to child.
  int got[2], release[2];
  if (::pipe(got) != 0 || ::pipe(release) != 0) std::abort();
  pid_t pid = ::fork();
  // The child closes the ends it does not use. Keeping its own copy of release[1] would stop the
  // read from ever seeing the end of the pipe, and the child would not exit.
  if (pid == 0) {
    ::close(got[0]);
    ::close(release[1]);
    auto guard = exclusive ? sr::lock_for_vault_mutation(p) : sr::lock_for_vault_access(p);
    // _exit skips destructors and exit handlers, so the child neither removes the parent's TempDir
    // nor reports test results. Code 2 means that the lock was refused.
    if (!guard) ::_exit(2);
    (void)::write(got[1], "g", 1);
    char c;
    (void)::read(release[0], &c, 1);  // returns 0 once the parent closes
    ::_exit(0);
  }
  ::close(got[1]);
  ::close(release[0]);
  return {pid, got[0], release[1]};
}

// Lets the child go and collects it. The result is its exit code (0 when it held the lock, 2 when
// it was refused), -1 when a signal ended it, and -2 when it had to be killed after the wait.
int finish(Child& c) {
  ::close(c.release);
  int status = 0;
  for (int i = 0; i < 1000; ++i) {  // at most ~10 s
    if (::waitpid(c.pid, &status, WNOHANG) == c.pid) {
      ::close(c.got);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::usleep(10000);
  }
  ::kill(c.pid, SIGKILL);
  ::waitpid(c.pid, &status, 0);
  ::close(c.got);
  return -2;
}

TEST(LockContention, another_process_waits_for_an_exclusive_holder_and_shares_a_shared_one) {
  TempDir dir;
  const fs::path p = dir.vault();
  {
    // Password change in another process blocks while this process unlocks.
    auto shared = sr::lock_for_vault_access(p);
    ASSERT_TRUE(shared);
    Child writer = spawn_locker(p, /*exclusive=*/true);
    EXPECT_FALSE(readable_within(writer.got, 200));
    // The child inherited a copy of this descriptor through fork, and an flock lasts as long as
    // any copy is open. Release therefore has to unlock explicitly; a mere close would leave the
    // writer waiting.
    shared->release();
    EXPECT_TRUE(readable_within(writer.got, 10000));
    // While the child holds the exclusive lock, nobody here gets a shared one.
    EXPECT_TRUE(conflicts(lock_file_of(p), LOCK_SH));
    EXPECT_EQ(finish(writer), 0);
  }
  {
    // Two unlocks run side by side.
    auto shared = sr::lock_for_vault_access(p);
    ASSERT_TRUE(shared);
    Child reader = spawn_locker(p, /*exclusive=*/false);
    EXPECT_TRUE(readable_within(reader.got, 10000));
    EXPECT_EQ(finish(reader), 0);
  }
  {
    // A dying holder's lock goes with it.
    Child holder = spawn_locker(p, /*exclusive=*/true);
    // The byte proves that the child holds the lock before it is killed, so what follows tests the
    // release on death and not a lock that was never taken.
    ASSERT_TRUE(readable_within(holder.got, 10000));
    ::kill(holder.pid, SIGKILL);
    int status;
    ::waitpid(holder.pid, &status, 0);
    ::close(holder.got);
    ::close(holder.release);
    // The child has been reaped, so its descriptors are closed and the kernel has dropped the
    // lock. Asking from another thread turns a lock left behind into a timeout.
    auto after = std::async(std::launch::async, [&] { return sr::lock_for_vault_mutation(p).has_value(); });
    ASSERT_EQ(after.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(after.get());
  }
}

// The store functions take no lock, so an operation holding the exclusive
// lifecycle lock can call every one of them without waiting on itself. Run
// in a child so that a regression shows as a failure, not a hung test.
TEST(LockNesting, every_store_function_runs_under_a_held_exclusive_lock) {
  TempDir dir;
  const fs::path p = dir.vault();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto guard = sr::lock_if_no_records(p);
    // Exit code 3 means that the lock was not obtained and 4 that a store call failed, which tells
    // a broken setup from a broken function.
    if (!guard || !guard->has_value()) ::_exit(3);
    const std::array<std::uint8_t, 20> id{};
    const std::vector<std::uint8_t> secret(32, 7);
    // The order matters: sealing creates the file that open, reseal and the metadata read need,
    // the account list is written before it is read, and removal comes last. After the first
    // failure the && skips the remaining calls.
    bool ok = store::seal_new(secret, "pw", p, id).has_value();
    ok = ok && store::open("pw", p).has_value();
    ok = ok && store::reseal(secret, "pw2", p, id).has_value();
    ok = ok && store::vault_lifecycle_metadata(p).has_value();
    ok = ok && !store::is_machine_uncertain(p);
    vault::AccountMeta a;
    a.label = "A";
    a.cosmos_id_hex = std::string(40, '0');
    ok = ok && store::write_accounts(p, 0, {a}).has_value();
    ok = ok && store::write_safe(p, {}).has_value();
    ok = ok && store::read_accounts(p).has_value();
    ok = ok && store::quarantine_bad_accounts(p).has_value();
    ok = ok && store::shred_and_remove(p).has_value();
    ::_exit(ok ? 0 : 4);
  }
  int status = 0;
  bool done = false;
  for (int i = 0; i < 3000 && !done; ++i) {  // at most ~30 s
    done = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!done) ::usleep(10000);
  }
  if (!done) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // The child is killed and reaped first, so a hang leaves no process behind that still holds
    // the lock.
    FAIL() << "a store function waited on the held lock";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
