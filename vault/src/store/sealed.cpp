/*
 * Encrypts a secret under a password, keeps the result as one JSON record with its binary parts in
 * hex, and reads such records back. Sealing runs the password, a random salt and a pepper obtained
 * for the vault path through Argon2id, encrypts with AES-256-GCM under the 32-byte key and writes
 * the serialized record; opening goes the other way. The record's version picks the derivation:
 * below 2, no pepper takes part. Opening and the two metadata queries share one parser, and the
 * queries need no password. Resealing reads the old record's generation before the new record
 * replaces it.
 */
#include "vault/sealed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "store/store_internal.h"
#include "vault/atomic_file.h"
#include "vault/device.h"

namespace vault::store {

namespace {

using Json = json_strict::Json;
using OutJson = nlohmann::ordered_json;

constexpr detail::Argon2idParams kParams{kArgon2MemoryKiB, kArgon2Passes, kArgon2Lanes};

// The bound of 255 is checked before the narrowing, so 256 is refused instead of turning into
// version 0.
bool take_version(const Json& j, std::uint8_t& out) {
  std::uint64_t v = 0;
  if (!detail::take_unsigned(j, 255, v)) return false;
  out = static_cast<std::uint8_t>(v);
  return true;
}

OutJson optional_string_json(const std::optional<std::string>& s) { return s ? OutJson(*s) : OutJson(nullptr); }

// The pepper enters as Argon2's secret input, and an empty span means none. Both derivations come
// through here with the same cost parameters; changing those would make existing records
// underivable.
Result<SecretArray<32>, StoreError> derive(std::string_view password, std::span<const std::uint8_t> salt,
                                           std::span<const std::uint8_t> pepper) {
  SecretArray<32> key;
  if (!detail::argon2id(key.bytes, detail::as_bytes(password), salt, pepper, {}, kParams)) return StoreError::Corrupt;
  return key;
}

// Creates `dir` and its missing ancestors (0777 before the umask).
bool make_parent_dirs(const fs::path& vault_path) {
  fs::path dir = vault_path.parent_path();
  if (dir.empty()) return true;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return false;
  return fs::is_directory(dir, ec);
}

}  // namespace

// Takes an object, whose undeclared keys are ignored, or an array in the fixed order v, salt,
// nonce, ct, machine, addr, vault_generation. The hex strings are not decoded here, so a caller
// still has to handle text that is not hex.
std::optional<Sealed> parse_sealed(std::string_view text) {
  auto parsed = detail::parse_json_file(text);
  if (!parsed) return std::nullopt;
  const Json& j = *parsed;
  Sealed s;
  if (j.is_object()) {
    const auto need = [&](const char* key) { return j.contains(key); };
    if (!need("v") || !need("salt") || !need("nonce") || !need("ct")) return std::nullopt;
    if (!take_version(j.at("v"), s.v) || !detail::take_string(j.at("salt"), s.salt) ||
        !detail::take_string(j.at("nonce"), s.nonce) || !detail::take_string(j.at("ct"), s.ct))
      return std::nullopt;
    for (const char* key : {"machine", "addr", "vault_generation"}) {
      if (!j.contains(key)) continue;
      // The first letter alone picks the slot, which works because the three keys begin with m, a
      // and v.
      std::optional<std::string>& slot = key[0] == 'm' ? s.machine : key[0] == 'a' ? s.addr : s.vault_generation;
      if (!detail::take_optional_string(j.at(key), slot)) return std::nullopt;
    }
    return s;
  }
  if (j.is_array()) {
    if (j.size() < 4 || j.size() > 7) return std::nullopt;
    if (!take_version(j[0], s.v) || !detail::take_string(j[1], s.salt) || !detail::take_string(j[2], s.nonce) ||
        !detail::take_string(j[3], s.ct))
      return std::nullopt;
    std::optional<std::string>* slots[] = {&s.machine, &s.addr, &s.vault_generation};
    // With six elements, index 4 fills machine and index 5 fills addr, while vault_generation
    // stays unset. The limit of 7 above keeps i - 4 within the three slots.
    for (std::size_t i = 4; i < j.size(); ++i)
      if (!detail::take_optional_string(j[i], *slots[i - 4])) return std::nullopt;
    return s;
  }
  return std::nullopt;
}

Result<std::string, StoreError> serialize_sealed(const Sealed& r) {
  OutJson j = OutJson::object();
  j["v"] = r.v;
  j["salt"] = r.salt;
  j["nonce"] = r.nonce;
  j["ct"] = r.ct;
  j["machine"] = optional_string_json(r.machine);
  j["addr"] = optional_string_json(r.addr);
  j["vault_generation"] = optional_string_json(r.vault_generation);
  // dump throws when a string is not valid UTF-8; that becomes an error value here.
  try {
    return j.dump();
  } catch (const std::exception&) {
    return StoreError::Corrupt;
  }
}

Result<SecretArray<32>, StoreError> derive_key_v2(std::string_view password, std::span<const std::uint8_t> salt,
                                                  const SecretArray<32>& pepper) {
  return derive(password, salt, {pepper.bytes, 32});
}

Result<SecretArray<32>, StoreError> derive_key_legacy(std::string_view password, std::span<const std::uint8_t> salt) {
  return derive(password, salt, {});
}

// Salt and nonce are drawn anew on each call, so sealing the same secret again under the same
// password does not reuse a key and nonce pair. The file is written last, after every step that
// can fail before it.
Status seal_with_generation(std::span<const std::uint8_t> secret, std::string_view password, const fs::path& vault_path,
                            std::span<const std::uint8_t, 20> account0_id,
                            const std::optional<std::array<std::uint8_t, 32>>& generation) {
  std::uint8_t salt[kSaltLength];
  std::uint8_t nonce[kNonceLength];
  if (!detail::random_bytes(salt) || !detail::random_bytes(nonce)) return StoreError::Io;
  if (!make_parent_dirs(vault_path)) return StoreError::Io;
  auto pepper = effective_pepper(vault_path, /*create=*/true);
  if (!pepper) return pepper.error();
  auto key = derive(password, salt, {pepper->bytes, 32});
  if (!key) return key.error();
  auto ct = detail::aes256gcm_seal(std::span<const std::uint8_t, 32>(key->bytes), nonce, secret);
  if (!ct) return StoreError::Corrupt;

  Sealed record;
  record.v = kSealedVersion;
  record.salt = encoding::hex_encode(salt);
  record.nonce = encoding::hex_encode(nonce);
  record.ct = encoding::hex_encode(*ct);
  record.machine = machine_fingerprint();
  record.addr = encoding::hex_encode(account0_id);
  if (generation) record.vault_generation = encoding::hex_encode(*generation);
  auto text = serialize_sealed(record);
  if (!text) return text.error();
  return write_sealed(vault_path, *text);
}

Status seal_new(std::span<const std::uint8_t> secret, std::string_view password, const fs::path& vault_path,
                std::span<const std::uint8_t, 20> account0_id) {
  std::array<std::uint8_t, 32> generation{};
  if (!detail::random_bytes(generation)) return StoreError::Io;
  return seal_with_generation(secret, password, vault_path, account0_id, generation);
}

// The old record is parsed but not decrypted, so the password given here simply becomes the new
// one. A record below version 2 gets a fresh generation; from version 2 on the stored one is kept,
// even when it is absent.
Status reseal(std::span<const std::uint8_t> secret, std::string_view password, const fs::path& vault_path,
              std::span<const std::uint8_t, 20> account0_id) {
  auto meta = vault_lifecycle_metadata(vault_path);
  if (!meta) return meta.error();
  std::optional<std::array<std::uint8_t, 32>> generation = meta->generation;
  if (meta->version < 2) {
    std::array<std::uint8_t, 32> fresh{};
    if (!detail::random_bytes(fresh)) return StoreError::Io;
    generation = fresh;
  }
  return seal_with_generation(secret, password, vault_path, account0_id, generation);
}

Result<SecretBytes, StoreError> open(std::string_view password, const fs::path& vault_path) {
  struct stat st {};
  if (::stat(vault_path.c_str(), &st) != 0) return StoreError::NoVault;

  // The mode repair and the read go through one descriptor opened without
  // following a link: a symbolic link in the vault's place is refused rather
  // than having its target's mode changed.
  int fd = ::open(vault_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    // A mode that forbids reading is repaired first, still without following
    // a link (an O_PATH descriptor names the file itself).
    int path_fd = ::open(vault_path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat pst {};
    bool repaired = false;
    if (path_fd >= 0 && ::fstat(path_fd, &pst) == 0 && S_ISREG(pst.st_mode)) {
      // fchmod does not work on an O_PATH descriptor, so the mode is changed through its
      // /proc/self/fd entry, which leads to the very file that fstat just checked.
      std::string proc = "/proc/self/fd/" + std::to_string(path_fd);
      repaired = ::chmod(proc.c_str(), 0600) == 0;
    }
    if (path_fd >= 0) ::close(path_fd);
    if (repaired) fd = ::open(vault_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }
  if (fd < 0) return StoreError::Io;
  std::string text;
  {
    struct stat fst {};
    bool ok = ::fstat(fd, &fst) == 0 && S_ISREG(fst.st_mode);
    if (ok && (fst.st_mode & 0777) != 0600) ok = ::fchmod(fd, 0600) == 0;
    char buf[4096];
    while (ok) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      // Zero is the end of the file and leaves ok true; a negative count has already cleared it,
      // so partial text is not parsed.
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!ok) return StoreError::Io;
  }

  auto record = parse_sealed(text);
  if (!record) return StoreError::Corrupt;
  auto salt = encoding::hex_decode(record->salt);
  if (!salt) return StoreError::Corrupt;
  auto nonce = encoding::hex_decode(record->nonce);
  if (!nonce) return StoreError::Corrupt;
  auto ct = encoding::hex_decode(record->ct);
  if (!ct) return StoreError::Corrupt;

  Result<SecretArray<32>, StoreError> key = StoreError::Corrupt;
  if (record->v < 2) {
    key = derive_key_legacy(password, *salt);
  } else {
    // A pepper is not created here: a new one could not yield the key that sealed an existing
    // record.
    auto pepper = effective_pepper(vault_path, /*create=*/false);
    if (!pepper) return pepper.error();
    key = derive_key_v2(password, *salt, *pepper);
  }
  if (!key) return key.error();
  if (nonce->size() != kNonceLength) return StoreError::Corrupt;
  auto secret = detail::aes256gcm_open(std::span<const std::uint8_t, 32>(key->bytes), *nonce, *ct);
  // A failed tag check cannot tell a wrong password from altered ciphertext or a different pepper,
  // so all of them are reported this way.
  if (!secret) return StoreError::WrongPassword;
  return std::move(*secret);
}

// A vault that cannot be read or parsed, or is below version 2, answers false. Otherwise a missing
// device key file answers true at once, and only then is the stored fingerprint compared with this
// machine's.
bool is_machine_uncertain(const fs::path& vault_path) {
  auto text = detail::read_file(vault_path);
  if (!text) return false;
  auto record = parse_sealed(*text);
  if (!record) return false;
  if (record->v < 2) return false;
  struct stat st {};
  if (::stat(device_key_path(vault_path).c_str(), &st) != 0) return true;
  // Without a stored fingerprint there is nothing to compare, so the vault is not called
  // uncertain.
  if (!record->machine || record->machine->empty()) return false;
  return *record->machine != machine_fingerprint();
}

Result<LifecycleMetadata, StoreError> vault_lifecycle_metadata(const fs::path& vault_path) {
  struct stat st {};
  if (::stat(vault_path.c_str(), &st) != 0) return StoreError::NoVault;
  auto text = detail::read_file(vault_path);
  if (!text) return StoreError::Io;
  auto record = parse_sealed(*text);
  if (!record) return StoreError::Corrupt;
  LifecycleMetadata meta;
  meta.version = record->v;
  if (record->vault_generation) {
    auto bytes = encoding::hex_decode(*record->vault_generation);
    // The generation must be exactly 32 bytes, 64 hex digits, or the copy below would not fit its
    // array.
    if (!bytes || bytes->size() != 32) return StoreError::Corrupt;
    std::array<std::uint8_t, 32> g{};
    std::copy(bytes->begin(), bytes->end(), g.begin());
    meta.generation = g;
  }
  return meta;
}

}  // namespace vault::store
