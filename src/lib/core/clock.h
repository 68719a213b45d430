// The one clock of the application. Everything that waits or expires (the
// auto-lock, session expiry, inclusion polling, IBC time-outs) reads time and
// pauses through it, so tests move time by hand instead of sleeping.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>

namespace morv {

class Clock {
 public:
  // Monotonic instants (CLOCK_MONOTONIC on Linux: unaffected by wall-clock
  // changes, and time spent suspended does not count).
  using Instant = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  // The current monotonic instant.
  virtual Instant now() const = 0;
  // The current wall-clock time in Unix nanoseconds (0 before the epoch).
  virtual std::uint64_t unix_nanos() const = 0;
  // Pauses the calling thread for `d` (a test clock moves itself instead).
  virtual void sleep(std::chrono::nanoseconds d) const = 0;

  // The current wall-clock time in whole Unix seconds.
  std::uint64_t unix_seconds() const { return unix_nanos() / 1'000'000'000u; }
};

// The real clocks of the machine.
class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  std::uint64_t unix_nanos() const override {
    timespec ts{};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
  }
  void sleep(std::chrono::nanoseconds d) const override { std::this_thread::sleep_for(d); }
};

// The process-wide real clock.
inline const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

// A clock that only moves when told to, or by the length of every sleep
// (which returns at once); safe to read and move from several threads.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t unix_start_seconds = 1'700'000'000)
      : unix_ns_(unix_start_seconds * 1'000'000'000u) {}
  Instant now() const override { return Instant{} + std::chrono::nanoseconds(mono_ns_.load()); }
  std::uint64_t unix_nanos() const override { return unix_ns_.load(); }
  void sleep(std::chrono::nanoseconds d) const override {
    sleeps_.fetch_add(1);
    advance(d);
  }
  // Moves both clocks forward.
  void advance(std::chrono::nanoseconds d) const {
    if (d.count() <= 0) return;
    mono_ns_ += d.count();
    unix_ns_ += static_cast<std::uint64_t>(d.count());
  }
  // Moves only the wall clock (a user changing the system time).
  void set_unix_seconds(std::uint64_t s) { unix_ns_ = s * 1'000'000'000u; }
  // How many sleeps have been asked of this clock.
  unsigned sleeps() const { return sleeps_.load(); }

 private:
  // Starts well away from the epoch so "now - limit" never underflows.
  mutable std::atomic<std::int64_t> mono_ns_{std::int64_t{1'000'000} * 1'000'000'000};
  mutable std::atomic<std::uint64_t> unix_ns_;
  mutable std::atomic<unsigned> sleeps_{0};
};

}  // namespace morv
