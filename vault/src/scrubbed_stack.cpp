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
  void* map =
      ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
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

namespace vault {

namespace {

#if defined(__x86_64__)
// What a register can hold here is dead: each is overwritten with zeros.
// VZEROALL clears ymm0-15 (all of zmm0-15 where there are such registers);
// the string functions of a processor with AVX-512 also work in zmm16-31.
__attribute__((target("avx"))) void zero_ymm() { __builtin_ia32_vzeroall(); }
__attribute__((target("avx512f"))) void zero_zmm_upper() {
  asm volatile(
      "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
      "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
      "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
      "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
      "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
      "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
      "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
      "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31" ::
          : "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27",
            "xmm28", "xmm29", "xmm30", "xmm31");
}
void zero_xmm() {
  asm volatile(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
      "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
      "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
      "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
            "xmm13", "xmm14", "xmm15");
}
#endif

// Zeros below the caller's frame, through a buffer of this frame's own.
__attribute__((noinline)) void wipe_below() noexcept {
  unsigned char spent[kSpentStackBytes];
  secure_wipe(spent, sizeof spent);
  asm volatile("" : : "r"(spent) : "memory");
}

}  // namespace

void wipe_spent_stack() noexcept {
  wipe_below();
#if defined(__x86_64__)
  // Last, so that the wipe's own use of the registers goes too.
  if (__builtin_cpu_supports("avx512f")) zero_zmm_upper();
  if (__builtin_cpu_supports("avx"))
    zero_ymm();
  else
    zero_xmm();
#endif
}

}  // namespace vault
