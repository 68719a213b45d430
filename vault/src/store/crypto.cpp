#include <argon2.h>
#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>

#include "store/store_internal.h"

namespace vault::store::detail {

namespace {
// Reads the whole of an open descriptor into `out` (a std::string or
// SecretBytes), sized to the `expected` bytes the file held when it was
// opened: one read for a file that has not changed, growing only for one
// that grew since.
template <class Buffer>
bool read_all(int fd, std::size_t expected, Buffer& out) {
  out.resize(expected + 1);  // the byte past the end sees the end of file
  std::size_t have = 0;
  for (;;) {
    if (have == out.size()) out.resize(out.size() * 2);
    ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  out.resize(have);
  return true;
}

// Opens a regular file for reading; -1 with errno set otherwise. `size` is
// its length at the time.
int open_regular_for_read(const fs::path& path, std::size_t& size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  size = static_cast<std::size_t>(st.st_size);
  return fd;
}

template <class Buffer>
std::optional<Buffer> read_regular(const fs::path& path) {
  std::size_t size = 0;
  int fd = open_regular_for_read(path, size);
  if (fd < 0) return std::nullopt;
  Buffer out;
  bool ok = read_all(fd, size, out);
  const int saved = errno;
  ::close(fd);
  if (!ok) {
    errno = saved;
    return std::nullopt;
  }
  return out;
}
}  // namespace

std::size_t work_memory_length(std::size_t bytes) {
  return (bytes + kWorkMemoryPage - 1) / kWorkMemoryPage * kWorkMemoryPage;
}

namespace {
// Writes the page tables of a fresh block ahead of the derivation, a step at
// a time from its start, the order in which the first pass fills it. A step
// the derivation reaches first it faults in itself; the filler then skips it.
constexpr std::size_t kFillStep = std::size_t{1} << 20;
void fill_page_tables(std::uintptr_t start, std::size_t span) {
  for (std::size_t at = 0; at < span; at += kFillStep) {
    const std::size_t step = std::min(kFillStep, span - at);
    if (::madvise(reinterpret_cast<void*>(start + at), step, MADV_POPULATE_WRITE) != 0) return;
  }
}
// One block per derivation, and a derivation allocates and frees on its own
// thread (in the vault's operations a short-lived one, scrubbed_stack.h).
thread_local std::thread work_memory_filler;
void join_filler() {
  if (work_memory_filler.joinable()) work_memory_filler.join();
}
}  // namespace

// The stretching's working memory (19 MiB at the vault's parameters) is
// mapped for the one derivation and unmapped when libargon2 has wiped it, so
// it goes back to the system at once, whatever the heap keeps of its freed
// blocks. It starts on a 2 MiB boundary and spans whole 2 MiB pages, so that
// a system giving huge pages to all memory can give them to all of it. Huge
// pages are not asked for: on a virtual machine that hands free memory back
// to its host, a fresh huge page costs a wait for the host (4 to 5 ms each
// here, 40 ms or more for the block), far more than it saves. Instead a
// second thread faults the pages in ahead of the derivation, so that the
// derivation spends its time computing; with no thread to be had, the
// derivation faults them in itself.
int map_work_memory(std::uint8_t** memory, std::size_t bytes) {
  *memory = nullptr;
  join_filler();  // a derivation that failed before freeing its block
  const std::size_t span = work_memory_length(bytes);
  const std::size_t length = span + kWorkMemoryPage;  // room to move to a boundary
  void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return ARGON2_MEMORY_ALLOCATION_ERROR;
  const auto base = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t start = (base + kWorkMemoryPage - 1) & ~(std::uintptr_t{kWorkMemoryPage} - 1);
  const std::uintptr_t end = start + span;
  // Only [start, end) stays mapped: what unmap_work_memory releases.
  if (start > base) ::munmap(p, start - base);
  if (base + length > end) ::munmap(reinterpret_cast<void*>(end), base + length - end);
  try {
    work_memory_filler = std::thread(fill_page_tables, start, span);
  } catch (const std::system_error&) {
  }
  *memory = reinterpret_cast<std::uint8_t*>(start);
  return ARGON2_OK;
}

// libargon2 has wiped the block before it calls this (its default flags).
// The filler ends before the range is given up, so that it can never touch
// a mapping made later at the same place.
void unmap_work_memory(std::uint8_t* memory, std::size_t bytes) {
  join_filler();
  ::munmap(memory, work_memory_length(bytes));
}

std::optional<std::string> read_file(const fs::path& path) { return read_regular<std::string>(path); }

std::optional<SecretBytes> read_secret_file(const fs::path& path) { return read_regular<SecretBytes>(path); }

bool random_bytes(std::span<std::uint8_t> out) {
  if (out.empty()) return true;
  return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

bool argon2id(std::span<std::uint8_t> out, std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
              std::span<const std::uint8_t> secret, std::span<const std::uint8_t> associated,
              const Argon2idParams& params) {
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<std::uint32_t>(out.size());
  // libargon2 never writes these unless asked to clear them (flags 0).
  ctx.pwd = const_cast<std::uint8_t*>(password.data());
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = const_cast<std::uint8_t*>(salt.data());
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.secret = secret.empty() ? nullptr : const_cast<std::uint8_t*>(secret.data());
  ctx.secretlen = static_cast<std::uint32_t>(secret.size());
  ctx.ad = associated.empty() ? nullptr : const_cast<std::uint8_t*>(associated.data());
  ctx.adlen = static_cast<std::uint32_t>(associated.size());
  ctx.t_cost = params.passes;
  ctx.m_cost = params.memory_kib;
  ctx.lanes = params.lanes;
  ctx.threads = params.lanes;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  ctx.allocate_cbk = &map_work_memory;
  ctx.free_cbk = &unmap_work_memory;
  if (password.empty()) ctx.pwd = nullptr;
  if (salt.empty()) ctx.salt = nullptr;
  int rc = argon2id_ctx(&ctx);
  // A derivation that failed before freeing its block leaves the filler
  // running: it ends here, before the thread it belongs to can.
  join_filler();
  if (rc != ARGON2_OK) {
    secure_wipe(out.data(), out.size());
    return false;
  }
  return true;
}

bool hkdf_sha256(std::span<std::uint8_t> out, std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                 std::span<const std::uint8_t> info) {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), &EVP_KDF_free);
  if (!kdf) return false;
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf.get()), &EVP_KDF_CTX_free);
  if (!ctx) return false;
  static const std::uint8_t kEmpty[1] = {0};
  OSSL_PARAM params[5];
  std::size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0);
  params[n++] = OSSL_PARAM_construct_octet_string(
      OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(ikm.empty() ? kEmpty : ikm.data()), ikm.size());
  if (!salt.empty())
    params[n++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size());
  if (!info.empty())
    params[n++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.data()), info.size());
  params[n] = OSSL_PARAM_construct_end();
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
    secure_wipe(out.data(), out.size());
    return false;
  }
  return true;
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 32> out{};
  SHA256(data.data(), data.size(), out.data());
  return out;
}

namespace {
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
constexpr int kTag = 16;
}  // namespace

std::optional<std::vector<std::uint8_t>> aes256gcm_seal(std::span<const std::uint8_t, 32> key,
                                                        std::span<const std::uint8_t> nonce,
                                                        std::span<const std::uint8_t> plaintext,
                                                        std::span<const std::uint8_t> aad) {
  if (nonce.empty()) return std::nullopt;
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) return std::nullopt;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1)
    return std::nullopt;
  int len = 0;
  if (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)
    return std::nullopt;
  std::vector<std::uint8_t> out(plaintext.size() + kTag);
  int written = 0;
  if (!plaintext.empty()) {
    if (EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())) != 1)
      return std::nullopt;
    written = len;
  }
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &len) != 1) return std::nullopt;
  written += len;
  if (static_cast<std::size_t>(written) != plaintext.size()) return std::nullopt;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, out.data() + written) != 1) return std::nullopt;
  return out;
}

std::optional<SecretBytes> aes256gcm_open(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> nonce,
                                          std::span<const std::uint8_t> sealed, std::span<const std::uint8_t> aad) {
  if (sealed.size() < static_cast<std::size_t>(kTag) || nonce.empty()) return std::nullopt;
  const std::size_t ct_len = sealed.size() - kTag;
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) return std::nullopt;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1)
    return std::nullopt;
  int len = 0;
  if (!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)
    return std::nullopt;
  SecretBytes out(ct_len + 16);  // room for the final block; trimmed below
  int written = 0;
  if (ct_len > 0) {
    if (EVP_DecryptUpdate(ctx.get(), out.data(), &len, sealed.data(), static_cast<int>(ct_len)) != 1)
      return std::nullopt;
    written = len;
  }
  std::uint8_t tag[kTag];
  std::copy(sealed.begin() + ct_len, sealed.end(), tag);
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag) != 1) return std::nullopt;
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &len) != 1) return std::nullopt;
  written += len;
  // Shrinking keeps the allocation, which the buffer wipes when released.
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::optional<json_strict::Json> parse_json_file(std::string_view text) {
  std::optional<json_strict::Document> doc = json_strict::parse(text);
  if (!doc || !doc->duplicates.empty()) return std::nullopt;
  return std::move(doc->value);
}

}  // namespace vault::store::detail
