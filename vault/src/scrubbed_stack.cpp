#include "scrubbed_stack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "vault/secret.h"

namespace vault::detail {

namespace {

struct Start {
  void (*call)(void*);
  void* context;
};

void* start(void* p) {
  const auto* s = static_cast<const Start*>(p);
  s->call(s->context);
  return nullptr;
}

// The lowest page of [low, low + length) that has ever been written: the
// stack grows down from its top, and pages it never reached are not in
// memory. Everything from there up is wiped, a page that went to swap in
// between included.
std::uint8_t* lowest_touched(std::uint8_t* low, std::size_t length, std::size_t page) {
  std::vector<unsigned char> resident(length / page);
  if (::mincore(low, length, resident.data()) != 0) return low;  // unknown: all of it
  for (std::size_t i = 0; i < resident.size(); ++i)
    if (resident[i] & 1) return low + i * page;
  return low + length;
}

}  // namespace

void run_on_scrubbed_stack(void (*call)(void*), void* context) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // A guard page below the stack: an overflow faults instead of writing
  // into whatever lies beneath.
  const std::size_t total = kScrubbedStackBytes + page;
  void* map = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE,
                     -1, 0);
  if (map == MAP_FAILED) {
    call(context);
    return;
  }
  auto* guard = static_cast<std::uint8_t*>(map);
  std::uint8_t* stack = guard + page;
  Start s{call, context};
  pthread_attr_t attr;
  pthread_t thread;
  bool started = false;
  if (::mprotect(guard, page, PROT_NONE) == 0 && ::pthread_attr_init(&attr) == 0) {
    started = ::pthread_attr_setstack(&attr, stack, kScrubbedStackBytes) == 0 &&
              ::pthread_create(&thread, &attr, &start, &s) == 0;
    ::pthread_attr_destroy(&attr);
  }
  if (started) {
    ::pthread_join(thread, nullptr);
    // The thread's descriptor and its thread-local data sit at the top of
    // this stack; the join has released them, so all of it may go now.
    std::uint8_t* low = lowest_touched(stack, kScrubbedStackBytes, page);
    secure_wipe(low, static_cast<std::size_t>(stack + kScrubbedStackBytes - low));
  }
  ::munmap(map, total);
  if (!started) call(context);
}

}  // namespace vault::detail
