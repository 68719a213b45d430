// The application's one piece of shared state: where the vault lives, the
// unlocked wallet with its two auto-lock instants, the cached Ethereum
// session and the lock counter. Built once at start-up, shared by every
// command, main thread and worker threads alike.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "lib/core/clock.h"
#include "vault/secret.h"
#include "vault/vault.h"

namespace morv {

// Inactivity allowed after the last unlock or keep-alive.
inline constexpr std::chrono::seconds kIdleLimit{300};
// Lifetime of an unlock, however active the user is.
inline constexpr std::chrono::seconds kAbsoluteLimit{28'800};

// The cached session of the maker's Ethereum-side and stack endpoints.
struct EthSession {
  // The session token; none marks a failed sign-in kept as a short negative
  // cache entry. The buffer is zeroed (whole capacity) when replaced or freed.
  std::optional<vault::SecretBytes> token;
  // Unix seconds after which the token is fetched again.
  std::uint64_t expiry = 0;
};

// Points of the clearing sequence a test may stop at.
enum class ClearingPoint {
  begin,        // nothing cleared yet
  after_vault,  // wallet and both instants gone, counter not yet raised
  after_epoch,  // counter raised, session not yet cleared
  end,          // everything cleared
};

class AppState {
 public:
  using Instant = Clock::Instant;

  explicit AppState(std::filesystem::path vault_path, const Clock& clock = system_clock());
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
  // Destroying the state wipes a held wallet and a held session token.
  ~AppState() = default;

  // The sealed vault file; never changes.
  const std::filesystem::path& vault_path() const noexcept { return vault_path_; }
  const Clock& clock() const noexcept { return clock_; }

  // Stores a freshly unlocked wallet together with the unlock time and a new
  // idle deadline, in one step. A wallet held before is wiped.
  void store_unlocked(vault::Vault v);

  // True while a wallet is held (it may already be expired but not yet
  // observed by enforce_idle_lock).
  bool is_unlocked() const;

  // Runs f(vault::Vault*) with the wallet lock held; the pointer is null when
  // locked. Keep f short and never wait on the network inside it.
  template <class F>
  decltype(auto) with_vault(F&& f) {
    std::lock_guard<std::mutex> g(vault_mutex_);
    return std::forward<F>(f)(vault_ ? &*vault_ : static_cast<vault::Vault*>(nullptr));
  }

  // The two auto-lock instants (none when locked).
  std::optional<Instant> idle_deadline() const;
  std::optional<Instant> unlocked_at() const;

  // While a wallet is held, moves the idle deadline to now + kIdleLimit and
  // returns true; while locked clears the deadline and returns false.
  bool arm_deadline();

  // Locks the wallet when the idle deadline or the absolute limit has been
  // reached (both inclusive); otherwise changes nothing. Never fails.
  void enforce_idle_lock();

  // Drops the wallet (wiped), both instants, raises lock_epoch, then wipes
  // and drops the Ethereum session. Run by the auto-lock, lock and delete.
  void clear();

  // Raises lock_epoch, then wipes and drops the Ethereum session (account
  // switch).
  void raise_epoch_and_clear_session();

  // The lock counter; rises at every lock-like event, never falls.
  std::uint64_t lock_epoch() const noexcept { return lock_epoch_.load(); }

  // Runs f(std::optional<EthSession>&) with the session lock held.
  template <class F>
  decltype(auto) with_eth_session(F&& f) {
    std::lock_guard<std::mutex> g(session_mutex_);
    return std::forward<F>(f)(eth_session_);
  }

  // Stores a session obtained while lock_epoch read `epoch_seen`. Under the
  // session lock: when the counter still holds that value the session
  // replaces the held one (whose token is wiped) and true is returned;
  // otherwise the new session is wiped and dropped and false is returned.
  bool store_eth_session(EthSession session, std::uint64_t epoch_seen);

  // Test seam: called at each ClearingPoint of every clearing run. Set it
  // before other threads use the state. Never set by the shipped program.
  void set_clearing_hook(std::function<void(ClearingPoint)> hook) { clearing_hook_ = std::move(hook); }

 private:
  // Runs the clearing sequence; when `only_if_expired` the expiry test at
  // `now` is made under the same lock hold that clears, so an unlock that
  // lands between the test and the clearing is never dropped.
  void run_clearing(bool only_if_expired, Instant now);
  void wipe_session();
  void hook(ClearingPoint p) const {
    if (clearing_hook_) clearing_hook_(p);
  }

  const std::filesystem::path vault_path_;
  const Clock& clock_;

  // One lock over the wallet and its two instants: they are set together by
  // an unlock and cleared together by the clearing sequence, so no observer
  // ever sees a wallet without its deadlines.
  mutable std::mutex vault_mutex_;
  std::optional<vault::Vault> vault_;
  std::optional<Instant> idle_deadline_;
  std::optional<Instant> unlocked_at_;

  mutable std::mutex session_mutex_;
  std::optional<EthSession> eth_session_;

  std::atomic<std::uint64_t> lock_epoch_{0};

  std::function<void(ClearingPoint)> clearing_hook_;
};

}  // namespace morv
