// The start every signing command shares, in this order:
//   1. the idle check: a signing command's table entry sets auto_lock, so the
//      dispatcher has run enforce_idle_lock before the body (an expired
//      unlock is dropped and the command then finds the wallet locked);
//   2. the device check: on a device whose machine identity is uncertain the
//      command refuses with its view-only text, whether or not the wallet is
//      unlocked;
//   3. the lock check with the wallet held: with_unlocked runs the command's
//      signing step under the wallet lock, or refuses with "vault is locked".
// A command may check its own request between 2 and 3; those refusals then
// come after the device's and before the lock's. A request that names the
// signer its review showed is signed only by that account: check_signer runs
// first under the wallet lock, so a switch of account cannot slip between
// the check and the signature. Nothing waits on the network
// while the wallet is held.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "lib/core/app_state.h"
#include "lib/core/command_result.h"
#include "lib/core/result.h"
#include "vault/vault.h"

namespace morv {

inline constexpr std::string_view kVaultLocked = "vault is locked";

// Which wording of the view-only refusal a command answers; the page shows
// each as it stands.
enum class ViewOnly {
  sign_here,    // Cosmos and Ethereum signing: the text that says how to sign here again
  sign,         // the sweeps and the provider's onboarding signature
  simulate,     // the Cosmos gas simulation
  intake,       // the liquid intake requests (an ASCII hyphen)
  add_account,  // adding an account
};

// The refusal text of `kind`.
std::string_view view_only_text(ViewOnly kind);

// The device check: fails with view_only_text(kind) when the machine
// identity of the state's vault is uncertain.
Result<void> check_device(const AppState& state, ViewOnly kind);

// kSignerChanged unless `named` is the decimal text of `active`; "invalid
// number: {}" when it is no number.
Result<void> check_signer_index(std::uint32_t active, std::string_view named);

// kSignerChanged unless `named` equals `own` with ASCII letter case folded.
Result<void> check_signer_address(std::string_view own, std::string_view named);

namespace signing_detail {
// `text` as a refusal of the type a command step returns.
template <class R>
R refusal(std::string_view text) {
  return R(fail(text));
}
}  // namespace signing_detail

// Runs f(vault::Vault&) with the wallet lock held and returns what it returns
// (a CommandResult or a Result); while locked, "vault is locked" in that type.
template <class F>
auto with_unlocked(AppState& state, F&& f) -> std::invoke_result_t<F, vault::Vault&> {
  using R = std::invoke_result_t<F, vault::Vault&>;
  return state.with_vault([&](vault::Vault* v) -> R {
    if (v == nullptr) return signing_detail::refusal<R>(kVaultLocked);
    return std::forward<F>(f)(*v);
  });
}

inline constexpr std::string_view kSignerChanged = "the active account changed since the review — review again";

// The signer a review named, as a signing request carries it: the account
// index (decimal text) and the address the review showed. Either may be
// absent in a request from a caller that names no signer.
struct ReviewedSigner {
  const std::optional<std::string>& index;
  const std::optional<std::string>& address;
};

// With the wallet held: fails with kSignerChanged when `named` is not the
// wallet's active account (another index, or an address other than `own`,
// letter case aside); a named index that is not a number fails with
// "invalid number: {}". `own(v)` gives the active account's address in the
// request's form and is asked only when an address is named. Nothing named
// passes.
template <class Own>
Result<void> check_signer(const vault::Vault& v, const ReviewedSigner& named, Own&& own) {
  if (named.index) {
    Result<void> index = check_signer_index(v.active_index, *named.index);
    if (!index) return index;
  }
  if (!named.address) return ok();
  const auto address = std::forward<Own>(own)(v);
  if (!address) return fail(address.error());
  return check_signer_address(*address, *named.address);
}

// The whole preamble for a command with nothing of its own to check first:
// the device check, then f under with_unlocked.
template <class F>
auto sign_unlocked(AppState& state, ViewOnly kind, F&& f) -> std::invoke_result_t<F, vault::Vault&> {
  using R = std::invoke_result_t<F, vault::Vault&>;
  if (Result<void> device = check_device(state, kind); !device) return signing_detail::refusal<R>(device.error());
  return with_unlocked(state, std::forward<F>(f));
}

}  // namespace morv
