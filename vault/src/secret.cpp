/*
 * Wipes memory through OPENSSL_cleanse, which the compiler cannot drop as a dead store, then
 * passes the range to the observer if one is set.
 */
#include "vault/secret.h"

#include <openssl/crypto.h>

#include <atomic>

namespace vault {
namespace {
std::atomic<WipeObserver> g_observer{nullptr};
}

void secure_wipe(void* p, std::size_t len) noexcept {
  if (p == nullptr || len == 0) return;
  OPENSSL_cleanse(p, len);
  if (auto obs = g_observer.load(std::memory_order_acquire)) obs(p, len);
}

void set_wipe_observer(WipeObserver observer) noexcept { g_observer.store(observer, std::memory_order_release); }

}  // namespace vault
