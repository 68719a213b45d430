// The start every signing command shares: the device check, then the lock
// check with the wallet held, each refusal with its one text.
#include "lib/core/signing.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "cosmos_test_support.h"
#include "lib/command_table.h"

namespace morv::test {
namespace {

// Drives the shared opening of the signing commands directly and through the dispatcher. The
// device check comes first and answers the text of the kind it is given. The lock check follows,
// and then the step runs on the held wallet and its own result or error comes back. The tests walk
// that path outward: uncertain device, locked wallet, expired unlock, held wallet. A counting step
// shows whether a refusal came before the wallet was used.
struct Wording {
  ViewOnly kind;
  std::string_view text;
};

// Texts are compared byte for byte. The intake text has a plain hyphen where the other four have a
// long dash, so the two must not be unified here alone.
const Wording kWordings[] = {
    {ViewOnly::sign_here,
     "signing is disabled on this device — machine identity is uncertain (view-only). Re-import from your recovery "
     "phrase to sign here."},
    {ViewOnly::sign, "signing is disabled on this device — machine identity is uncertain (view-only)."},
    {ViewOnly::simulate, "view-only on this device — machine identity is uncertain"},
    {ViewOnly::intake, "view-only on this device - machine identity is uncertain"},
    {ViewOnly::add_account,
     "adding an account needs a signing-capable device — machine identity is uncertain (view-only)."},
};

// A signing step that records that it ran.
struct Step {
  // Callers pass the step through std::ref so the count lands in their own object. A copy would
  // leave this at 0, and the checks for a step that did not run would pass for nothing.
  int runs = 0;
  Result<std::string> operator()(vault::Vault& v) {
    ++runs;
    auto address = v.address("morv");
    if (!address) return fail(address.error());
    return ok(std::move(*address));
  }
};

TEST(SigningPreamble, an_uncertain_device_refuses_first_locked_or_not) {
  TempRoot root;
  CommandRunner w(root.data());
  ASSERT_EQ(w.value("vault_import", {{"mnemonic", kAbandon}, {"password", "pw"}}), nullptr);
  // The import above ran under the first identity. Changing it afterwards is what makes the device
  // uncertain.
  root.set_machine("ffffffffffffffffffffffffffffffff\n");
  // Locked comes first because nothing in the loop locks again. Getting the same text in both
  // rounds shows that the device check wins over the lock check.
  for (bool unlocked : {false, true}) {
    if (unlocked) w.unlock_phrase(kAbandon);
    for (const Wording& c : kWordings) {
      EXPECT_EQ(view_only_text(c.kind), c.text);
      const Result<void> device = check_device(w.state(), c.kind);
      EXPECT_FALSE(device);
      EXPECT_EQ(device.error(), c.text);
      Step step;
      const Result<std::string> r = sign_unlocked(w.state(), c.kind, std::ref(step));
      EXPECT_EQ(r.error(), c.text) << "unlocked " << unlocked;
      const CommandResult answer =
          sign_unlocked(w.state(), c.kind, [](vault::Vault&) { return CommandResult::success(nullptr); });
      EXPECT_EQ(answer.error, c.text);
      EXPECT_EQ(step.runs, 0);
    }
  }
}

TEST(SigningPreamble, a_locked_wallet_refuses_without_running_the_step) {
  TempRoot root;
  CommandRunner w(root.data());
  // No vault has been imported, yet the device check passes, so the refusals below come from the
  // lock check.
  EXPECT_TRUE(check_device(w.state(), ViewOnly::sign));
  Step step;
  const Result<std::string> r = sign_unlocked(w.state(), ViewOnly::sign, std::ref(step));
  EXPECT_EQ(r.error(), "vault is locked");
  const CommandResult answer = with_unlocked(w.state(), [](vault::Vault&) { return CommandResult::success(nullptr); });
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "vault is locked");
  EXPECT_EQ(step.runs, 0);

  // An expired unlock is dropped by the idle check the dispatcher runs
  // before a signing body, so the body finds the wallet locked.
  w.unlock_phrase(kAbandon);
  // Advancing by exactly the limit is enough: a wallet whose idle time equals it counts as
  // expired.
  w.clock().advance(kIdleLimit);
  EXPECT_EQ(w.error("eth_address"), "vault is locked");
}

TEST(SigningPreamble, every_signing_command_runs_the_idle_check_first) {
  const std::set<std::string_view> signing = {"simulate",
                                              "sign_and_broadcast",
                                              "eth_address",
                                              "eth_sign_and_send",
                                              "eth_tx_hash",
                                              "emergency_sweep",
                                              "emergency_sweep_eth",
                                              "provider_onboard_material",
                                              "liquid_submit_bond_intent",
                                              "liquid_submit_lp_intent",
                                              "liquid_submit_withdraw_request",
                                              "account_add",
                                              "account_address",
                                              "streaming_requester_public_key"};
  // Counts the names found in the table. Without the final comparison, a renamed command would be
  // skipped in silence and its idle check left untested. A new signing command has to be added to
  // the set by hand.
  std::size_t seen = 0;
  for (const CommandSpec& spec : command_table()) {
    if (!signing.contains(spec.name)) continue;
    ++seen;
    EXPECT_TRUE(spec.auto_lock) << spec.name;
  }
  EXPECT_EQ(seen, signing.size());
}

TEST(SigningPreamble, a_held_wallet_runs_the_step_and_answers_its_result) {
  TempRoot root;
  CommandRunner w(root.data());
  w.unlock_phrase(kAbandon);
  Step step;
  const Result<std::string> r = sign_unlocked(w.state(), ViewOnly::sign_here, std::ref(step));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->starts_with("morv1"));
  EXPECT_EQ(step.runs, 1);
  // An error from the step itself passes through unchanged, here with int as the result type.
  const Result<int> refused = with_unlocked(w.state(), [](vault::Vault&) -> Result<int> { return fail("own"); });
  EXPECT_EQ(refused.error(), "own");
}

}  // namespace
}  // namespace morv::test
