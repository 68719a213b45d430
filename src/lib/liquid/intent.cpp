/*
 * Decides whether an intent built elsewhere may be signed, by reading it step by step and stopping
 * at the first term that does not hold. Both validators run the same course: read_head finds the
 * message, packet and boundary, the roots are recomputed and compared, then the packet's fields,
 * flags and boundary claims are read. One Reader carries the first failure through all steps, and
 * Head carries the roots and pointers into the caller's intent. Those pointers may be followed
 * only once the Reader is known not to have failed, which is why early returns stand between some
 * steps.
 */
#include "lib/liquid/intent.h"

#include <morv/validators.h>

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "vault/canonical_json.h"
#include "vault/encoding.h"

namespace morv::liquid {
namespace {

constexpr std::string_view kBondType = "liquid.native_yield.v1.RecordBondIntentICAPacket";
constexpr std::string_view kLpType = "liquid.venue.v1.RecordVenueLPBondIntent";
constexpr std::string_view kBondReasonTag = "native_yield_bond_intent_ica_packet";
constexpr std::string_view kLpReasonTag = "venue_lp_bond_intent_addtopoolnoswap";
constexpr std::int64_t kTimerDurationHours = 24;

struct NamedBondHost {
  std::string_view host_id, denom;
};
// A host added here also needs an entry in the validator configuration, or the assertion below
// stops the build.
constexpr std::array<NamedBondHost, 5> kBondHosts = {{
    {"celestia", "utia"},
    {"osmosis-1", "uosmo"},
    {"cosmoshub-4", "uatom"},
    {"axelar-dojo-1", "uaxl"},
    {"lava-mainnet-1", "ulava"},
}};
constexpr bool every_bond_host_has_a_validator() {
  for (const auto& h : kBondHosts)
    if (validators::for_chain(h.host_id).empty()) return false;
  return true;
}
static_assert(every_bond_host_has_a_validator(), "config/validators.json lacks a bond host");

// AssetDenom of an LP intent and the CoreForwardRouteID it requires.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kLpRoutes = {{
    {"uatom", "cosmoshub-lp-route"},
    {"ulava", "lava-lp-route"},
    {"uosmo", "osmosis-lp-route"},
}};

// Flags of both packets, in the order they are checked.
constexpr std::array<std::pair<std::string_view, bool>, 12> kFlags = {{
    {"GasFromBondingIntent", true},
    {"GasCoversHandshakeOnly", true},
    {"PacketDeployOnIntent", true},
    {"RenewalRequired", true},
    {"AutoRenewUntilICAOpen", true},
    {"AutoReturnToSandbox", true},
    {"ExpirationAllowed", false},
    {"ClaimsSettlementTruth", false},
    {"MutatesLiquidBalance", false},
    {"ClaimsBridgeCustody", false},
    {"ClaimsYieldGuarantee", false},
    {"DirectCoreRoute", false},
}};

// These are members of the boundary object, spelled differently from the packet's flags.
// "claims_core_worth" has no counterpart in kFlags, so this list is the only place it is checked.
constexpr std::array<std::string_view, 6> kBoundaryClaims = {
    "claims_settlement_truth", "mutates_liquid_balance", "claims_core_worth",
    "claims_bridge_custody",   "claims_yield_guarantee", "direct_core_route",
};

std::string text(std::string_view name, std::string_view tail) {
  std::string s(name);
  s += tail;
  return s;
}

// The field readers: each yields its value or sets the failure text. A
// failed reader leaves `error` set and every later one does nothing, so a
// check reads as a list of steps ending at the first failure.
class Reader {
 public:
  bool failed() const { return error_.has_value(); }
  // Call only when failed() is true, since an empty optional must not be dereferenced. The
  // moved-from optional still holds a value, so failed() stays true afterwards.
  std::string take_error() { return std::move(*error_); }
  void fail(std::string text) {
    // The first text wins; a later failure is dropped, so the caller hears of the earliest broken
    // step.
    if (!error_) error_ = std::move(text);
  }

  // The pointer refers into `obj` and lives no longer than it. A member holding JSON null counts
  // as present here; a null pointer means that the reader has failed.
  const Json* field(const Json& obj, std::string_view key) {
    if (failed()) return nullptr;
    const Json* v = member(obj, key);
    if (v == nullptr) fail(text(key, " required"));
    return v;
  }
  const Json* object(const Json& obj, std::string_view key) {
    const Json* v = field(obj, key);
    if (v != nullptr && !v->is_object()) {
      fail(text(key, " must be an object"));
      return nullptr;
    }
    return v;
  }
  // The trimmed text of a string member that is not blank.
  std::string str(const Json& obj, std::string_view key) {
    // Missing, blank and non-string values share one text: a PacketID of 42 gives "PacketID
    // required".
    if (failed()) return {};
    const Json* v = member(obj, key);
    if (v != nullptr && v->is_string()) {
      const auto& s = v->get_ref<const Json::string_t&>();
      const std::string_view trimmed = vault::encoding::trim_unicode_space(std::string_view(s.data(), s.size()));
      if (!trimmed.empty()) return std::string(trimmed);
    }
    fail(text(key, " required"));
    return {};
  }
  // Compares the trimmed text, so " uatom " matches "uatom". The intent itself keeps its spaces.
  void eq_str(const Json& obj, std::string_view key, std::string_view expected) {
    const std::string s = str(obj, key);
    if (!failed() && s != expected) fail(text(key, " mismatch"));
  }
  std::int64_t i64(const Json& obj, std::string_view key) {
    if (failed()) return 0;
    const Json* v = member(obj, key);
    if (v == nullptr) {
      fail(text(key, " required"));
      return 0;
    }
    // The JSON library keeps signed and unsigned integers apart, and is_number_integer is true for
    // both. A signed -5 is returned here; an unsigned 24 takes the next branch, where the bound
    // refuses 9223372036854775808 before the cast could turn it negative. A fraction such as 24.5
    // matches neither.
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
    if (v->is_number_unsigned() && v->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max())
      return static_cast<std::int64_t>(v->get<std::uint64_t>());
    fail(text(key, " must be an integer"));
    return 0;
  }
  void positive_i64(const Json& obj, std::string_view key) {
    const std::int64_t v = i64(obj, key);
    if (!failed() && v <= 0) fail(text(key, " must be positive"));
  }
  // Only a JSON boolean will do: the number 1 or the text "true" fails with "must be true" where
  // true is expected.
  void flag(const Json& obj, std::string_view key, bool expected) {
    if (failed()) return;
    const Json* v = member(obj, key);
    if (v == nullptr)
      fail(text(key, " required"));
    else if (!v->is_boolean() || v->get<bool>() != expected)
      fail(text(key, expected ? " must be true" : " must be false"));
  }

 private:
  static const Json* member(const Json& obj, std::string_view key) {
    const auto it = obj.find(Json::string_t(key));
    return it == obj.end() ? nullptr : &*it;
  }
  std::optional<std::string> error_;
};

// The pointers borrow from the intent passed to read_head, which must outlive this. They are all
// set only if read_head ends without a failure.
struct Head {
  ValidatedIntent roots;
  const Json* message = nullptr;
  const Json* packet = nullptr;
  const Json* boundary = nullptr;
};

// Steps shared by both kinds, up to the root check: the intent, its three
// texts, the root lengths, and the message with its type, authority, packet
// and boundary.
void read_head(Reader& r, const Json& intent, std::string_view type, std::string_view address, Head& h) {
  if (!intent.is_object()) return r.fail("intent must be an object");
  // createdAt stands beside the message, outside the two values whose roots are compared. It
  // reaches the signature through the payload that submit_intent builds.
  h.roots.created_at = r.str(intent, "createdAt");
  h.roots.packet_root = r.str(intent, "packetRoot");
  h.roots.message_root = r.str(intent, "messageRoot");
  if (r.failed()) return;
  // Only the length is tested here; the characters are settled when the roots are compared with
  // computed ones.
  if (h.roots.packet_root.size() != 64 || h.roots.message_root.size() != 64)
    return r.fail("packetRoot and messageRoot must be sha256 hex");
  h.message = r.object(intent, "message");
  // h.message is null after a failure, so the lines below must not be reached.
  if (r.failed()) return;
  r.eq_str(*h.message, "type", type);
  r.eq_str(*h.message, "authority", address);
  h.packet = r.object(*h.message, "packet");
  h.boundary = r.object(*h.message, "boundary");
}

bool stable_roots_match(const Head& h) {
  using namespace vault::canonical_json;
  // The packet is itself a member of the message, so a changed packet must agree with both roots.
  // Either mismatch is reported by the callers as "messageRoot mismatch".
  return stable_value_root(*h.packet) == h.roots.packet_root && stable_value_root(*h.message) == h.roots.message_root;
}

bool legacy_roots_match(const Head& h) {
  using namespace vault::canonical_json;
  return legacy_locale_value_root(*h.packet) == h.roots.packet_root &&
         legacy_locale_value_root(*h.message) == h.roots.message_root;
}

// The port, connection and the two derived identifiers.
void read_interchain_account(Reader& r, const Json& packet, std::string_view address, std::string_view host) {
  const std::string a(address), h(host);
  // For address "liquid1abc" and host "cosmoshub-4" the expected texts are
  // "icacontroller-liquid1abc", "liquid1abc/cosmoshub-4/0" and "ica-liquid1abc-cosmoshub-4-0". The
  // connection is not derived from these; only its prefix is compared.
  r.eq_str(packet, "ICAControllerPortID", "icacontroller-" + a);
  const std::string connection = r.str(packet, "ICAConnectionID");
  if (!r.failed() && connection.rfind("connection-", 0) != 0) r.fail("ICAConnectionID must be a connection id");
  r.eq_str(packet, "WalletDerivationID", a + "/" + h + "/0");
  r.eq_str(packet, "InterchainAccountID", "ica-" + a + "-" + h + "-0");
}

void read_timer(Reader& r, const Json& packet) {
  const std::int64_t hours = r.i64(packet, "TimerDurationHours");
  if (!r.failed() && hours != kTimerDurationHours) r.fail("TimerDurationHours must be 24");
}

void read_flags_and_boundary(Reader& r, const Json& packet, const Json& boundary) {
  for (const auto& [key, expected] : kFlags) r.flag(packet, key, expected);
  if (r.failed()) return;
  // The boundary check runs a Reader of its own, so its text has to be carried over into this one.
  if (auto checked = validate_false_boundary(boundary); !checked) r.fail(checked.error());
}

IntentCheck result(Reader& r, Head& h) {
  if (r.failed()) return fail(r.take_error());
  // Moves the roots out of `h`, so this must be the last use of it.
  return std::move(h.roots);
}

}  // namespace

std::optional<BondHost> liquid_bond_host(std::string_view host_id) {
  for (const auto& h : kBondHosts)
    if (h.host_id == host_id) return BondHost{h.denom, validators::for_chain(h.host_id)};
  return std::nullopt;
}

Result<void> validate_false_boundary(const Json& boundary) {
  Reader r;
  for (std::string_view key : kBoundaryClaims) r.flag(boundary, key, false);
  if (r.failed()) return fail(r.take_error());
  return ok();
}

IntentCheck validate_liquid_bond_intent(const Json& intent, std::string_view address) {
  Reader r;
  Head h;
  read_head(r, intent, kBondType, address, h);
  if (r.failed()) return fail(r.take_error());
  // Both roots of one form; never a stable one with a legacy one.
  if (!stable_roots_match(h) && !legacy_roots_match(h)) return fail("messageRoot mismatch");

  const Json& p = *h.packet;
  r.eq_str(p, "LiquidWalletAddress", address);
  r.str(p, "PacketID");
  r.str(p, "BondingIntentID");
  r.str(p, "Owner");
  const std::string host_id = r.str(p, "HostID");
  // A failed read leaves host_id empty; going on would report an unsupported host in place of the
  // real first failure.
  if (r.failed()) return fail(r.take_error());
  const auto host = liquid_bond_host(host_id);
  if (!host) return fail("HostID " + host_id + " is not a supported bond host");
  // Both denominations follow from the host: "cosmoshub-4" requires "uatom" for the bonded asset
  // and for the gas.
  r.eq_str(p, "LiquidAtomDenom", host->denom);
  r.eq_str(p, "HandshakeGasDenom", host->denom);
  r.positive_i64(p, "BondUnits");
  r.positive_i64(p, "HandshakeGasUnits");
  r.str(p, "GasEscrowReceiptID");
  r.str(p, "TimerActivationReceiptID");
  read_interchain_account(r, p, address, host_id);
  r.eq_str(p, "ValidatorAddress", host->validator);
  read_timer(r, p);
  r.eq_str(p, "ReasonTag", kBondReasonTag);
  read_flags_and_boundary(r, p, *h.boundary);
  return result(r, h);
}

IntentCheck validate_liquid_lp_intent(const Json& intent, std::string_view address) {
  Reader r;
  Head h;
  read_head(r, intent, kLpType, address, h);
  if (r.failed()) return fail(r.take_error());
  // The legacy form is not tried here, unlike in the bond check.
  if (!stable_roots_match(h)) return fail("messageRoot mismatch");

  const Json& p = *h.packet;
  r.eq_str(p, "LiquidWalletAddress", address);
  r.str(p, "PacketID");
  r.str(p, "BondingIntentID");
  r.str(p, "Owner");
  r.flag(p, "AddToPoolNoSwap", true);
  if (r.failed()) return fail(r.take_error());
  // Presence alone refuses the intent, even when the value is null or blank.
  if (p.contains("ValidatorAddress"))
    return fail("an LP intent must not name a ValidatorAddress (addtopoolnoswap only joins the pool)");
  r.str(p, "VenueID");
  const std::string denom = r.str(p, "AssetDenom");
  r.eq_str(p, "HandshakeGasDenom", denom);
  // Needed before the lookup, since a failed read leaves `denom` empty and would be reported as an
  // asset without a route.
  if (r.failed()) return fail(r.take_error());
  const auto* route = [&]() -> const std::pair<std::string_view, std::string_view>* {
    for (const auto& entry : kLpRoutes)
      if (entry.first == denom) return &entry;
    return nullptr;
  }();
  if (route == nullptr) return fail("AssetDenom " + denom + " is not LP-enabled");
  // The asset chooses the route: "uatom" requires "cosmoshub-lp-route".
  r.eq_str(p, "CoreForwardRouteID", route->second);
  r.eq_str(p, "ReasonTag", kLpReasonTag);
  r.positive_i64(p, "BondUnits");
  r.positive_i64(p, "HandshakeGasUnits");
  r.str(p, "SourceChain");
  r.str(p, "IngressChain");
  r.str(p, "GasEscrowReceiptID");
  r.str(p, "TimerActivationReceiptID");
  // HostID feeds the derived identifiers below; it plays no part in choosing the route. If it
  // cannot be read, the failed Reader makes the remaining steps do nothing and result returns that
  // failure.
  const std::string host_id = r.str(p, "HostID");
  read_interchain_account(r, p, address, host_id);
  read_timer(r, p);
  read_flags_and_boundary(r, p, *h.boundary);
  return result(r, h);
}

}  // namespace morv::liquid
