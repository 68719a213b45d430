// Liquid intents as the page builds them, checked before the wallet signs
// one: the roots must be the canonical roots of the packet and the message,
// every address must be the wallet's own liquid address, the derived
// identifiers must follow from it and the host, and every fixed term of the
// packet must hold its required value. Two kinds: the native-yield bond
// intent and the venue LP intent. The checks only read the intent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/core/json_strict.h"
#include "lib/core/result.h"

namespace morv::liquid {

using Json = json_strict::Json;

// What a valid intent hands to the signer: its createdAt and its two roots,
// each trimmed of Unicode white space.
struct ValidatedIntent {
  std::string created_at, packet_root, message_root;
};

// The validated intent, or the text of the first check that failed.
using IntentCheck = Result<ValidatedIntent>;

// A host chain the bond intent may name: its denomination and the validator
// operator address the wallet bonds to there (config/validators.json).
struct BondHost {
  std::string_view denom;
  std::string_view validator;
};

// The bond host of HostID `host_id` (compared byte for byte), or none.
std::optional<BondHost> liquid_bond_host(std::string_view host_id);

// Checks the six false claims of an intent's `boundary` object, in order;
// fails with the text of the first that fails ("{} required", "{} must be false").
Result<void> validate_false_boundary(const Json& boundary);

// The native-yield bond intent `intent` for the wallet's liquid `address`.
// Accepts the stable roots of packet and message, or else the legacy locale
// roots of both.
IntentCheck validate_liquid_bond_intent(const Json& intent, std::string_view address);

// The venue LP intent `intent` for `address`; stable roots only.
IntentCheck validate_liquid_lp_intent(const Json& intent, std::string_view address);

}  // namespace morv::liquid
