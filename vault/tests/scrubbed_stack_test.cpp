// The short-lived thread the vault's operations run on: what it returns and
// what it throws reach the caller, and the stack it ran on is gone after.
// The wipe of a thread's spent stack: what a call left below the caller's
// frame is gone after it.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include "scrubbed_stack.h"
#include "vault/secret.h"

namespace {

TEST(ScrubbedStack, the_result_and_an_exception_reach_the_caller_and_the_stack_is_unmapped) {
  std::uintptr_t frame = 0;
  std::thread::id ran_on;
  auto moved = vault::detail::on_scrubbed_stack([&] {
    volatile char local = 1;
    frame = reinterpret_cast<std::uintptr_t>(&local);
    ran_on = std::this_thread::get_id();
    return std::make_unique<int>(7);  // move-only
  });
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, 7);
  EXPECT_NE(ran_on, std::this_thread::get_id());
  // The page that held the frame is no longer mapped.
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  unsigned char resident = 0;
  EXPECT_EQ(::mincore(reinterpret_cast<void*>(frame & ~(page - 1)), page, &resident), -1);
  EXPECT_EQ(errno, ENOMEM);

  EXPECT_THROW(vault::detail::on_scrubbed_stack([]() -> int { throw std::runtime_error("inside"); }),
               std::runtime_error);
}

// A call that leaves `marker` in its frame, 16 KiB below its caller's,
// and answers where.
__attribute__((noinline)) std::uintptr_t leave_in_frame(const char* marker, std::size_t n) {
  volatile char frame[16 << 10];
  for (std::size_t i = 0; i < n; ++i) frame[i] = marker[i];
  return reinterpret_cast<std::uintptr_t>(&frame[0]);
}

// Whether the `n` bytes at `at` of this process's memory are `marker`, read
// through /proc/self/mem (the place is a dead frame, below the stack pointer).
bool holds(std::uintptr_t at, const char* marker, std::size_t n) {
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  char got[64] = {};
  const bool read = mem >= 0 && ::pread(mem, got, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
  if (mem >= 0) ::close(mem);
  return read && std::memcmp(got, marker, n) == 0;
}

TEST(SpentStack, what_a_call_left_below_the_caller_is_wiped) {
  static const char kMarker[] = "spent-stack-marker-7f3a9c";
  const std::size_t n = sizeof kMarker - 1;
  // The control: the dead frame still holds it when nothing wipes.
  std::uintptr_t at = leave_in_frame(kMarker, n);
  EXPECT_TRUE(holds(at, kMarker, n));
  at = leave_in_frame(kMarker, n);
  vault::wipe_spent_stack();
  EXPECT_FALSE(holds(at, kMarker, n));
}

}  // namespace
