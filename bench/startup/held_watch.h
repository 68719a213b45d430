// The longest time the main loop went without turning, as the window
// benchmarks take it: a high-priority tick every millisecond, watched
// between the page's calls bench_watch_on and bench_watch_off (answered by
// on_bench_command as RunHooks::extra_command).
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "shell/shell.h"

namespace heldwatch {

struct State {
  bool watching = false;
  std::chrono::steady_clock::time_point last;
  double max_ms = 0;
};

inline State& state() {
  static State s;
  return s;
}

inline gboolean tick(gpointer) {
  State& s = state();
  const auto now = std::chrono::steady_clock::now();
  if (s.watching) s.max_ms = std::max(s.max_ms, std::chrono::duration<double, std::milli>(now - s.last).count());
  s.last = now;
  return G_SOURCE_CONTINUE;
}

// Starts the tick; call once the window is up.
inline void start() { g_timeout_add_full(G_PRIORITY_HIGH, 1, tick, nullptr, nullptr); }

inline bool on_bench_command(const std::string& name, const shell::Reply& reply) {
  State& s = state();
  if (name == "bench_watch_on") {
    s.watching = true;
    s.last = std::chrono::steady_clock::now();
  } else if (name == "bench_watch_off") {
    s.watching = false;
  } else {
    return false;
  }
  reply.ok("null");
  return true;
}

// The longest pause seen while watched, in ms.
inline double held_max_ms() { return state().max_ms; }

// Forgets the longest pause, for a next watch of its own.
inline void reset() { state().max_ms = 0; }

}  // namespace heldwatch
