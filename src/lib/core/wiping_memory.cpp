/*
 * Supplies malloc-style functions that zero a block before the heap gets it back, and hands them
 * to OpenSSL and libcurl. install_wiping_allocators sets OpenSSL's at once but only raises a flag
 * for libcurl, which start_curl reads on its single run, so installing has to come first.
 */
#include "lib/core/wiping_memory.h"

#include <curl/curl.h>
#include <malloc.h>
#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace morv {
namespace {

void wiping_free(void* block) {
  if (block == nullptr) return;
  ::explicit_bzero(block, ::malloc_usable_size(block));
  std::free(block);
}

// Grows by moving (the old block wiped); a shrink keeps the block, so no
// tail of it goes back to the heap unwiped.
void* wiping_realloc(void* block, std::size_t size) {
  if (block == nullptr) return std::malloc(size);
  if (size == 0) {
    wiping_free(block);
    return nullptr;
  }
  const std::size_t usable = ::malloc_usable_size(block);
  if (size <= usable) return block;
  void* moved = std::malloc(size);
  if (moved == nullptr) return nullptr;
  // The size first asked for is not known, so all usable bytes are copied; they fit, as usable is
  // below size here. When malloc fails above, the old block stays valid, as with realloc.
  std::memcpy(moved, block, usable);
  wiping_free(block);
  return moved;
}

char* wiping_strdup(const char* text) {
  const std::size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

void* crypto_malloc(std::size_t n, const char*, int) { return std::malloc(n); }
void* crypto_realloc(void* p, std::size_t n, const char*, int) { return wiping_realloc(p, n); }
void crypto_free(void* p, const char*, int) { wiping_free(p); }

std::atomic<bool> g_curl_wipes{false};
std::atomic<bool> g_curl_started{false};

}  // namespace

bool install_wiping_allocators() {
  static bool installed = false;
  static std::once_flag once;
  std::call_once(once, [] {
    // OpenSSL now: libcurl's start initialises it, and so may anything else.
    const bool crypto = CRYPTO_set_mem_functions(crypto_malloc, crypto_realloc, crypto_free) == 1;
    g_curl_wipes = true;
    installed = crypto && !g_curl_started;
  });
  return installed;
}

bool start_curl() {
  static bool started = false;
  static std::once_flag once;
  std::call_once(once, [] {
    // Set before libcurl starts, so a later install reports false.
    g_curl_started = true;
    started = (g_curl_wipes ? curl_global_init_mem(CURL_GLOBAL_DEFAULT, std::malloc, wiping_free, wiping_realloc,
                                                   wiping_strdup, std::calloc)
                            : curl_global_init(CURL_GLOBAL_DEFAULT)) == CURLE_OK;
  });
  // A failed start is remembered and not tried again.
  return started;
}

}  // namespace morv
