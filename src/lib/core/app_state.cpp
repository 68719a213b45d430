/*
 * Holds the unlocked wallet and the Ethereum session under two separate mutexes, and links them
 * through the atomic lock counter. Unlocking sets the wallet and its two instants together;
 * clearing drops them, raises the counter, then wipes the session. A session fetched before a lock
 * is refused afterwards because its remembered counter value no longer matches.
 */
#include "lib/core/app_state.h"

namespace morv {

AppState::AppState(std::filesystem::path vault_path, const Clock& clock)
    : vault_path_(std::move(vault_path)), clock_(clock) {}

void AppState::store_unlocked(vault::Vault v) {
  const Instant now = clock_.now();
  std::optional<vault::Vault> replaced;
  {
    std::lock_guard<std::mutex> g(vault_mutex_);
    replaced = std::move(vault_);
    vault_.emplace(std::move(v));
    unlocked_at_ = now;
    idle_deadline_ = now + kIdleLimit;
  }
  // `replaced` is wiped here, outside the lock.
}

bool AppState::is_unlocked() const {
  std::lock_guard<std::mutex> g(vault_mutex_);
  return vault_.has_value();
}

std::optional<AppState::Instant> AppState::idle_deadline() const {
  std::lock_guard<std::mutex> g(vault_mutex_);
  return idle_deadline_;
}

std::optional<AppState::Instant> AppState::unlocked_at() const {
  std::lock_guard<std::mutex> g(vault_mutex_);
  return unlocked_at_;
}

// Only the idle deadline moves; unlocked_at_ stays, so keep-alives cannot stretch the absolute
// limit.
bool AppState::arm_deadline() {
  const Instant deadline = clock_.now() + kIdleLimit;
  std::lock_guard<std::mutex> g(vault_mutex_);
  if (!vault_) {
    idle_deadline_.reset();
    return false;
  }
  idle_deadline_ = deadline;
  return true;
}

void AppState::enforce_idle_lock() { run_clearing(true, clock_.now()); }

void AppState::clear() { run_clearing(false, Instant{}); }

void AppState::run_clearing(bool only_if_expired, Instant now) {
  hook(ClearingPoint::begin);
  std::optional<vault::Vault> gone;
  {
    std::lock_guard<std::mutex> g(vault_mutex_);
    if (only_if_expired) {
      const bool idle_expired = idle_deadline_ && now >= *idle_deadline_;
      // For an unlock at second 1000 with no keep-alive, idle expiry comes at 1300; with constant
      // keep-alives the wallet still goes at 29800.
      const bool absolute_expired = unlocked_at_ && now >= *unlocked_at_ + kAbsoluteLimit;
      if (!idle_expired && !absolute_expired) return;
    }
    gone = std::move(vault_);
    // A moved-from optional still counts as holding a value, so without this reset is_unlocked
    // would keep returning true.
    vault_.reset();
    idle_deadline_.reset();
    unlocked_at_.reset();
  }
  gone.reset();  // wipes the secret and the root key
  hook(ClearingPoint::after_vault);
  // Must precede wipe_session: a store that passed its check before the raise is wiped next, and a
  // later one sees the new value and is refused.
  lock_epoch_.fetch_add(1);
  hook(ClearingPoint::after_epoch);
  wipe_session();
  hook(ClearingPoint::end);
}

void AppState::raise_epoch_and_clear_session() {
  lock_epoch_.fetch_add(1);
  wipe_session();
}

void AppState::wipe_session() {
  std::optional<EthSession> gone;
  {
    std::lock_guard<std::mutex> g(session_mutex_);
    gone = std::move(eth_session_);
    eth_session_.reset();
  }
  // The token's buffer is zeroed over its whole capacity as it is freed.
}

bool AppState::store_eth_session(EthSession session, std::uint64_t epoch_seen) {
  // Declared before the guard, so it is destroyed after the mutex is released.
  std::optional<EthSession> gone;
  std::lock_guard<std::mutex> g(session_mutex_);
  if (lock_epoch_.load() != epoch_seen) {
    gone.emplace(std::move(session));
    return false;
  }
  gone = std::move(eth_session_);
  eth_session_.emplace(std::move(session));
  return true;
}

}  // namespace morv
