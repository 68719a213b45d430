// Secret buffers: every byte of key material, passwords and phrases lives in
// one of these from the moment it leaves a command's JSON until the library
// call that needs it has returned. The whole allocation (used bytes and spare
// capacity) is overwritten with zeros before it is freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <string_view>
#include <vector>

namespace vault {

// Overwrites `len` bytes at `p` with zeros in a way the optimiser cannot drop.
void secure_wipe(void* p, std::size_t len) noexcept;

// Wipes the stack below the caller's frame, kSpentStackBytes of it, and the
// vector registers. Called once a command that may have handled a secret has
// answered, on the thread it ran on: what the code it called left in dead
// frames goes, and so do the registers the string functions left a secret's
// bytes in, which the dynamic loader's first call of a lazily bound function
// (or a signal) would otherwise save onto the stack later.
inline constexpr std::size_t kSpentStackBytes = std::size_t{64} << 10;
void wipe_spent_stack() noexcept;

// Test seam: when set, called after every secure_wipe of a secret allocation,
// with the wiped range, before the memory is returned to the heap. Never set by
// the shipped program.
using WipeObserver = void (*)(const void* p, std::size_t len);
void set_wipe_observer(WipeObserver observer) noexcept;

// Allocator that wipes its whole block on deallocation. Vector growth releases
// the old block through deallocate, so no stale copy survives a reallocation.
template <class T>
struct ZeroingAllocator {
  using value_type = T;
  ZeroingAllocator() noexcept = default;
  template <class U>
  ZeroingAllocator(const ZeroingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    secure_wipe(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const ZeroingAllocator<U>&) const noexcept {
    return true;
  }
};

// Move-only byte buffer for secrets. Copying must be spelled out with clone().
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t n) : bytes_(n, 0) {}
  SecretBytes(const std::uint8_t* p, std::size_t n) : bytes_(p, p + n) {}
  static SecretBytes from_text(std::string_view s) {
    return SecretBytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }
  SecretBytes(SecretBytes&&) noexcept = default;
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      clear();
      bytes_ = std::move(other.bytes_);
    }
    return *this;
  }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() = default;  // the allocator wipes

  SecretBytes clone() const { return SecretBytes(data(), size()); }

  std::uint8_t* data() noexcept { return bytes_.data(); }
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  std::size_t size() const noexcept { return bytes_.size(); }
  bool empty() const noexcept { return bytes_.empty(); }
  std::uint8_t& operator[](std::size_t i) noexcept { return bytes_[i]; }
  const std::uint8_t& operator[](std::size_t i) const noexcept { return bytes_[i]; }
  std::string_view view() const noexcept { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }
  void resize(std::size_t n) { bytes_.resize(n, 0); }
  void append(const std::uint8_t* p, std::size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
  void append(std::string_view s) { append(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }
  // Wipes and frees the buffer now.
  void clear() noexcept {
    std::vector<std::uint8_t, ZeroingAllocator<std::uint8_t>> gone;
    gone.swap(bytes_);
    if (!gone.empty()) secure_wipe(gone.data(), gone.size());
  }

 private:
  std::vector<std::uint8_t, ZeroingAllocator<std::uint8_t>> bytes_;
};

// Fixed-size secret array (keys, derived keys), wiped on destruction.
template <std::size_t N>
struct SecretArray {
  std::uint8_t bytes[N] = {};
  SecretArray() = default;
  SecretArray(const SecretArray& o) {
    for (std::size_t i = 0; i < N; ++i) bytes[i] = o.bytes[i];
  }
  SecretArray& operator=(const SecretArray& o) {
    for (std::size_t i = 0; i < N; ++i) bytes[i] = o.bytes[i];
    return *this;
  }
  ~SecretArray() { secure_wipe(bytes, N); }
  std::uint8_t* data() noexcept { return bytes; }
  const std::uint8_t* data() const noexcept { return bytes; }
  static constexpr std::size_t size() noexcept { return N; }
};

}  // namespace vault
