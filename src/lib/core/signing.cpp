/*
 * Holds the refusal texts and the small comparisons that signing commands run before they sign.
 * Each check returns a Result whose error is the text to show, so callers pass it on unchanged.
 * The signer checks take the active account's values as arguments, so the caller must hold the
 * wallet for the answer to stay true until the signature.
 */
#include "lib/core/signing.h"

#include <array>
#include <cstddef>

#include "lib/core/ascii.h"
#include "vault/encoding.h"
#include "vault/sealed.h"

namespace morv {
namespace {

// In the order of ViewOnly.
constexpr std::array<std::string_view, 5> kViewOnlyTexts = {
    "signing is disabled on this device — machine identity is uncertain (view-only). Re-import from your recovery "
    "phrase to sign here.",
    "signing is disabled on this device — machine identity is uncertain (view-only).",
    "view-only on this device — machine identity is uncertain",
    "view-only on this device - machine identity is uncertain",
    "adding an account needs a signing-capable device — machine identity is uncertain (view-only).",
};
// Ties the table to the enum's last member, so adding a kind after it without a text stops the
// build.
static_assert(static_cast<std::size_t>(ViewOnly::add_account) + 1 == kViewOnlyTexts.size());

}  // namespace

std::string_view view_only_text(ViewOnly kind) { return kViewOnlyTexts.at(static_cast<std::size_t>(kind)); }

Result<void> check_device(const AppState& state, ViewOnly kind) {
  if (vault::is_machine_uncertain(state.vault_path())) return fail(view_only_text(kind));
  return ok();
}

Result<void> check_signer_index(std::uint32_t active, std::string_view named) {
  const std::optional<std::uint64_t> index = vault::encoding::parse_u64(named);
  if (!index) return fail(vault::encoding::invalid_number_text(named));
  // The comparison is numeric and done in 64 bits, so a named index of 4294967296 is not cut down
  // to match account 0.
  if (*index != active) return fail(kSignerChanged);
  return ok();
}

Result<void> check_signer_address(std::string_view own, std::string_view named) {
  if (!equal_ignoring_ascii_case(own, named)) return fail(kSignerChanged);
  return ok();
}

}  // namespace morv
