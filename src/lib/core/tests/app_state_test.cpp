/*
 * Tests how AppState locks itself, wipes its secrets and keeps late results out after a lock. Time
 * comes from a manual clock, so limits are hit to the second without waiting. Wipes are seen
 * through an observer that records each wiped address, and races are made repeatable by pausing a
 * clearing on a second thread at a chosen point. The lock epoch ties these together: a session is
 * stored only under the counter value read before its sign-in.
 */
#include "lib/core/app_state.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace morv {
namespace {

using namespace std::chrono_literals;

// The fill byte lets a test tell one wallet from another by its first secret byte.
vault::Vault make_vault(std::uint8_t fill = 0x5a) {
  vault::SecretBytes secret(64);
  for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = fill;
  vault::SecretArray<32> root;
  for (auto& b : root.bytes) b = 0x77;
  return vault::Vault(std::move(secret), 0, std::nullopt, root);
}

// The expiry lies 600 seconds after the manual clock's starting time of 1'700'000'000.
EthSession make_session(std::string_view token = "session-token-abcdefghijklmnopqrstuvwxyz") {
  return EthSession{vault::SecretBytes::from_text(token), 1'700'000'600};
}

bool has_session(AppState& s) {
  return s.with_eth_session([](std::optional<EthSession>& e) { return e.has_value(); });
}

// Every secret allocation wiped while the observer is installed, with
// whether its bytes were all zero at that moment.
struct Wipe {
  const void* p;
  std::size_t len;
  bool zero;
};
// Global because the observer is a plain function and can carry no state of its own.
std::vector<Wipe> g_wipes;
void record_wipe(const void* p, std::size_t len) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  bool zero = true;
  for (std::size_t i = 0; i < len; ++i) zero = zero && b[i] == 0;
  g_wipes.push_back({p, len, zero});
}
// Records wipes for the length of a scope. Take the addresses to look for before creating it,
// while the secrets still exist, and let it go before the next watch, since both share g_wipes.
struct WipeWatch {
  WipeWatch() {
    g_wipes.clear();
    vault::set_wipe_observer(&record_wipe);
  }
  ~WipeWatch() { vault::set_wipe_observer(nullptr); }
  // Compares addresses without reading through them, as the memory may already be freed. A wipe
  // that left any nonzero byte does not count.
  bool saw(const void* p) const {
    for (const auto& w : g_wipes)
      if (w.p == p && w.zero) return true;
    return false;
  }
};

// The clock is declared first because state is constructed with it, and members are built in
// declaration order.
struct Fixture {
  ManualClock clock;
  AppState state{"/tmp/none/vault.json", clock};
};

// One step of a scenario on the injected clock: advance, then either a
// listed command's check, a keep-alive (check then re-arm), or nothing.
enum class Step { check, keep_alive };

// The keep-alive rows show which instant counts: 200 s and then 299 s is 499 s after the unlock
// but only 299 s after the re-arm, so the wallet stays open, while 200 s and then 300 s locks it.
TEST(AutoLock, limits_on_the_injected_clock) {
  const struct {
    const char* name;
    std::vector<std::pair<std::chrono::seconds, Step>> steps;
    bool locked_after;
  } cases[] = {
      {"a moment before the idle limit", {{299s, Step::check}}, false},
      {"exactly at the idle limit", {{300s, Step::check}}, true},
      {"after the idle limit", {{301s, Step::check}}, true},
      {"keep-alive moves the idle deadline", {{200s, Step::keep_alive}, {299s, Step::check}}, false},
      {"idle limit counts from the last keep-alive", {{200s, Step::keep_alive}, {300s, Step::check}}, true},
      {"keep-alive after the idle limit finds it locked", {{300s, Step::keep_alive}, {1s, Step::check}}, true},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.state.store_unlocked(make_vault());
    for (const auto& [dt, step] : c.steps) {
      f.clock.advance(dt);
      // The check runs before the re-arm, so a keep-alive that arrives at 300 s finds the wallet
      // locked instead of extending it.
      f.state.enforce_idle_lock();
      if (step == Step::keep_alive) f.state.arm_deadline();
    }
    EXPECT_EQ(!f.state.is_unlocked(), c.locked_after) << c.name;
    // A lock raises the counter exactly once, even when a later step checks again.
    EXPECT_EQ(f.state.lock_epoch(), c.locked_after ? 1u : 0u) << c.name;
    if (c.locked_after) {
      EXPECT_FALSE(f.state.idle_deadline()) << c.name;
      EXPECT_FALSE(f.state.unlocked_at()) << c.name;
    }
  }
}

TEST(AutoLock, keep_alives_do_not_outlast_the_absolute_limit) {
  Fixture f;
  f.state.store_unlocked(make_vault());
  // The last round is at 28'790 s. Gaps of 10 s never come near the idle limit, so the lock that
  // follows at 28'800 s can only come from the absolute one.
  for (int t = 10; t < 28'800; t += 10) {
    f.clock.advance(10s);
    f.state.enforce_idle_lock();
    ASSERT_TRUE(f.state.arm_deadline()) << "locked early at " << t;
  }
  f.clock.advance(10s);  // now exactly unlock time + 8 h
  f.state.enforce_idle_lock();
  EXPECT_FALSE(f.state.is_unlocked());
  EXPECT_EQ(f.state.lock_epoch(), 1u);
}

TEST(AutoLock, check_while_locked_changes_nothing) {
  Fixture f;
  // Longer than both limits, so a check that ignored the locked state would raise the counter
  // here.
  f.clock.advance(100'000s);
  f.state.enforce_idle_lock();
  EXPECT_EQ(f.state.lock_epoch(), 0u);
  EXPECT_FALSE(f.state.arm_deadline());  // keep-alive while locked: no deadline appears
  EXPECT_FALSE(f.state.idle_deadline());
  f.clock.advance(1000s);
  f.state.enforce_idle_lock();
  EXPECT_EQ(f.state.lock_epoch(), 0u);
}

TEST(AutoLock, time_spent_in_a_pause_counts_towards_the_idle_limit) {
  Fixture f;
  f.state.store_unlocked(make_vault());
  f.clock.sleep(299s);  // a wait inside a command (a poll pause) moves the test clock
  f.state.enforce_idle_lock();
  EXPECT_TRUE(f.state.is_unlocked());
  f.clock.sleep(1s);
  f.state.enforce_idle_lock();
  EXPECT_FALSE(f.state.is_unlocked());
  EXPECT_EQ(f.clock.sleeps(), 2u);
  EXPECT_EQ(f.clock.unix_seconds(), 1'700'000'300u);
}

TEST(AutoLock, clearing_wipes_the_wallet_and_the_session_token_then_signs_in_afresh) {
  Fixture f;
  f.state.store_unlocked(make_vault());
  ASSERT_TRUE(f.state.store_eth_session(make_session(), f.state.lock_epoch()));
  // Both addresses are taken before the watch starts and serve only as keys for saw() after the
  // lock.
  const void* secret = f.state.with_vault([](vault::Vault* v) { return static_cast<const void*>(v->secret.data()); });
  const void* token =
      f.state.with_eth_session([](std::optional<EthSession>& s) { return static_cast<const void*>(s->token->data()); });
  WipeWatch watch;
  f.clock.advance(kIdleLimit);
  f.state.enforce_idle_lock();
  EXPECT_TRUE(watch.saw(secret));
  EXPECT_TRUE(watch.saw(token));
  EXPECT_FALSE(has_session(f.state));
  // A sign-in that read the counter before the lock may not store its token.
  EXPECT_FALSE(f.state.store_eth_session(make_session(), 0));
  EXPECT_FALSE(has_session(f.state));
  EXPECT_TRUE(f.state.store_eth_session(make_session(), f.state.lock_epoch()));
}

TEST(AutoLock, a_fresh_unlock_wipes_the_wallet_it_replaces) {
  Fixture f;
  f.state.store_unlocked(make_vault(1));
  const void* first = f.state.with_vault([](vault::Vault* v) { return static_cast<const void*>(v->secret.data()); });
  WipeWatch watch;
  f.state.store_unlocked(make_vault(2));
  EXPECT_TRUE(watch.saw(first));
  // Replacing an open wallet is not a lock, so the counter stays and a sign-in under way could
  // still store its token.
  EXPECT_EQ(f.state.lock_epoch(), 0u);
  EXPECT_EQ(f.state.with_vault([](vault::Vault* v) { return v->secret[0]; }), 2);
}

TEST(AutoLock, account_switch_raises_the_counter_and_drops_the_session) {
  Fixture f;
  f.state.store_unlocked(make_vault());
  ASSERT_TRUE(f.state.store_eth_session(make_session(), 0));
  f.state.raise_epoch_and_clear_session();
  EXPECT_EQ(f.state.lock_epoch(), 1u);
  EXPECT_FALSE(has_session(f.state));
  // Unlike a lock, a switch leaves the wallet open; only the session goes.
  EXPECT_TRUE(f.state.is_unlocked());
}

// Runs a clearing on another thread and holds it at `point` while `during`
// runs on this thread; then lets it finish.
template <class F>
void clear_paused_at(AppState& state, ClearingPoint point, F during) {
  std::mutex m;
  std::condition_variable cv;
  bool paused = false, go = false;
  state.set_clearing_hook([&](ClearingPoint p) {
    if (p != point) return;
    std::unique_lock<std::mutex> lk(m);
    paused = true;
    cv.notify_all();
    // Waiting releases m, which lets the test thread see paused and later set go.
    cv.wait(lk, [&] { return go; });
  });
  std::thread clearing([&] { state.clear(); });
  {
    std::unique_lock<std::mutex> lk(m);
    cv.wait(lk, [&] { return paused; });
  }
  during();
  {
    std::lock_guard<std::mutex> lk(m);
    go = true;
  }
  cv.notify_all();
  // The join must come before the hook is removed and before this function returns, because the
  // hook refers to the local mutex, condition variable and flags.
  clearing.join();
  state.set_clearing_hook(nullptr);
}

TEST(AutoLock, unlock_landing_inside_a_clearing_keeps_its_deadlines) {
  for (auto point :
       {ClearingPoint::begin, ClearingPoint::after_vault, ClearingPoint::after_epoch, ClearingPoint::end}) {
    Fixture f;
    f.state.store_unlocked(make_vault(1));
    clear_paused_at(f.state, point, [&] { f.state.store_unlocked(make_vault(2)); });
    // Whether the new wallet survives depends on where the clearing was paused, so the test
    // accepts either outcome and checks only that wallet and instants agree. A wallet held without
    // a deadline would never lock itself.
    const bool held = f.state.is_unlocked();
    // Either the wallet is gone with both instants, or it is held with both.
    EXPECT_EQ(f.state.idle_deadline().has_value(), held) << static_cast<int>(point);
    EXPECT_EQ(f.state.unlocked_at().has_value(), held) << static_cast<int>(point);
    if (held) {
      // ...and it still locks itself on time.
      f.clock.advance(kIdleLimit);
      f.state.enforce_idle_lock();
      EXPECT_FALSE(f.state.is_unlocked()) << static_cast<int>(point);
    }
  }
}

TEST(AutoLock, sign_in_finishing_inside_a_clearing_leaves_no_session) {
  for (auto point : {ClearingPoint::begin, ClearingPoint::after_vault, ClearingPoint::after_epoch}) {
    Fixture f;
    f.state.store_unlocked(make_vault());
    const std::uint64_t seen = f.state.lock_epoch();  // read before the sign-in request
    // The store's own result is not checked, since it may be accepted at an early point and
    // refused at a later one. What must hold at each point is that no session is left once the
    // clearing has finished.
    clear_paused_at(f.state, point, [&] { f.state.store_eth_session(make_session(), seen); });
    EXPECT_FALSE(has_session(f.state)) << static_cast<int>(point);
  }
}

}  // namespace
}  // namespace morv
