// The short-lived thread the vault's operations run on: what it returns and
// what it throws reach the caller, and the stack it ran on is gone after.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <thread>

#include "scrubbed_stack.h"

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

}  // namespace
