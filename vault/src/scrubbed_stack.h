// A stack that goes with the call: the library's operations that turn a
// password, phrase or sealed file into key material run on a short-lived
// thread whose stack is a mapping made for the one call and wiped whole
// before it is unmapped. Whatever the code they call leaves in its dead
// frames (libargon2's output and block copies, OpenSSL's key schedules and
// HMAC pads, our own spills) goes with that mapping, on every path, instead
// of lying under the caller's stack pointer until something overwrites it.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace vault::detail {

// Runs call(context) to its end on a thread of its own with a fresh stack
// of kScrubbedStackBytes, waits for it, then wipes that stack and unmaps it.
// An exception of `call` is thrown again here. With no mapping or thread to
// be had it runs `call` on the calling thread, as before there was one.
inline constexpr std::size_t kScrubbedStackBytes = std::size_t{1} << 20;
void run_on_scrubbed_stack(void (*call)(void*), void* context);

// f() on a scrubbed stack; its result is moved out to the caller.
template <class F>
auto on_scrubbed_stack(F&& f) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  struct Call {
    F& f;
    std::optional<R> result;
    std::exception_ptr error;
  } call{f, std::nullopt, nullptr};
  run_on_scrubbed_stack(
      [](void* p) {
        auto* c = static_cast<Call*>(p);
        try {
          c->result.emplace(c->f());
        } catch (...) {
          c->error = std::current_exception();
        }
      },
      &call);
  if (call.error) std::rethrow_exception(call.error);
  return std::move(*call.result);
}

}  // namespace vault::detail
