#include "lib/credentials/store.h"

#include <libsecret/secret.h>
#include <morv/credential_keys.h>

#include <array>
#include <cstring>

namespace morv::credentials {
namespace {

constexpr auto kKeys = credential_keys::all;

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema out{};
    out.name = "example.morv.wallet.Credential";
    out.flags = SECRET_SCHEMA_NONE;
    out.attributes[0].name = "key";
    out.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return out;
  }();
  return &s;
}

// The failure text of a GError (which names the bus or the service, never a
// value), freeing it. Anything but the store's own refusal or a dismissed
// prompt means no store could be reached (no bus, no service on it, or no
// way to start either).
std::string failure(GError* error) {
  std::string text;
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)
    text = "the credential store request was dismissed";
  else if (error->domain == SECRET_ERROR)
    text = "credential store: " + std::string(error->message);
  else
    text = std::string(kUnavailable);
  g_error_free(error);
  return text;
}

}  // namespace

bool known_key(std::string_view key) {
  for (auto k : kKeys)
    if (k == key) return true;
  return false;
}

Result<std::optional<vault::SecretBytes>> load(std::string_view key) {
  const std::string k(key);
  GError* error = nullptr;
  gchar* found = secret_password_lookup_nonpageable_sync(schema(), nullptr, &error, "key", k.c_str(), nullptr);
  if (error != nullptr) return fail(failure(error));
  if (found == nullptr) return std::optional<vault::SecretBytes>{};
  std::optional<vault::SecretBytes> out(std::in_place, reinterpret_cast<const std::uint8_t*>(found),
                                        std::strlen(found));
  secret_password_free(found);  // wipes
  return out;
}

Result<void> save(std::string_view key, const vault::SecretBytes& value) {
  const std::string k(key);
  // libsecret takes a NUL-terminated text.
  vault::SecretBytes text = value.clone();
  const std::uint8_t nul = 0;
  text.append(&nul, 1);
  GError* error = nullptr;
  const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "MORV Wallet credential",
                                                     reinterpret_cast<const gchar*>(text.data()), nullptr, &error,
                                                     "key", k.c_str(), nullptr);
  if (error != nullptr) return fail(failure(error));
  if (!stored) return fail("the credential store did not keep the value");
  return ok();
}

Result<void> remove(std::string_view key) {
  const std::string k(key);
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "key", k.c_str(), nullptr);
  if (error != nullptr) return fail(failure(error));
  return ok();
}

}  // namespace morv::credentials
