// The one clock of the application. Everything that waits or expires (the
// auto-lock, session expiry, inclusion polling) reads time through it, so
// tests move time by hand instead of sleeping.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace morv {

class Clock {
 public:
  // Monotonic instants (CLOCK_MONOTONIC on Linux: unaffected by wall-clock
  // changes, and time spent suspended does not count).
  using Instant = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  // The current monotonic instant.
  virtual Instant now() const = 0;
  // The current wall-clock time in whole Unix seconds.
  virtual std::uint64_t unix_seconds() const = 0;
};

// The real clocks of the machine.
class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  std::uint64_t unix_seconds() const override {
    const auto t = std::time(nullptr);
    return t < 0 ? 0 : static_cast<std::uint64_t>(t);
  }
};

// The process-wide real clock.
inline const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

// A clock that only moves when told to; safe to read and advance from
// several threads.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t unix_start = 1'700'000'000) : unix_(unix_start) {}
  Instant now() const override { return Instant{} + std::chrono::nanoseconds(mono_ns_.load()); }
  std::uint64_t unix_seconds() const override { return unix_.load(); }
  // Moves both clocks forward.
  void advance(std::chrono::nanoseconds d) {
    mono_ns_ += d.count();
    unix_ += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
  }
  // Moves only the wall clock (a user changing the system time).
  void set_unix_seconds(std::uint64_t s) { unix_ = s; }

 private:
  // Starts well away from the epoch so "now - limit" never underflows.
  std::atomic<std::int64_t> mono_ns_{std::int64_t{1'000'000} * 1'000'000'000};
  std::atomic<std::uint64_t> unix_;
};

}  // namespace morv
