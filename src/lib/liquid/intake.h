// The liquid intake service: where each kind of signed request goes, which
// endpoints may receive one, and the one POST that hands it over.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "lib/core/http.h"
#include "lib/core/result.h"
#include "lib/core/url.h"

namespace morv::liquid {

// The whole exchange with the intake service (connecting, sending, reading
// the reply) must finish within this time.
inline constexpr std::chrono::milliseconds kIntakeDeadline{20'000};

// The fixed texts of one kind of request. Texts ending in ": " take the
// HTTP client's (or the reply reader's) description after them.
struct IntakeKind {
  std::string_view domain;        // first part of the signed payload
  std::string_view default_path;  // on the liquid host
  std::string_view env_var;       // overrides the whole URL
  std::string_view refused;       // the endpoint test failed
  std::string_view client;        // the request could not be set up
  std::string_view request_failed;
  std::string_view bad_response;
  std::string_view rejected;  // a refusal without an error text
};

inline constexpr IntakeKind kBondIntake{
    "liquid/native-yield-bond-intent/v1",
    "/rest/native-yield/bond-intents",
    "WALLET_LIQUID_BOND_INTENT_URL",
    "refusing to submit Liquid bond intent to an unapproved endpoint",
    "Liquid intake client: ",
    "Liquid intake request failed: ",
    "bad Liquid intake response: ",
    "Liquid intake rejected the bond intent",
};
inline constexpr IntakeKind kLpIntake{
    "liquid/venue-lp-intent/v1",       "/rest/venue/lp-intents",
    "WALLET_LIQUID_LP_INTENT_URL",     "refusing to submit Liquid LP intent to an unapproved endpoint",
    "Liquid LP intake client: ",       "Liquid LP intake request failed: ",
    "bad Liquid LP intake response: ", "Liquid intake rejected the LP intent",
};
inline constexpr IntakeKind kWithdrawIntake{
    "liquid/native-yield-withdraw-request/v1",
    "/rest/native-yield/withdraw-requests",
    "WALLET_LIQUID_WITHDRAW_REQUEST_URL",
    "refusing to submit a Liquid withdraw request to an unapproved endpoint",
    "Liquid intake client: ",
    "Liquid intake request failed: ",
    "bad Liquid intake response: ",
    "Liquid intake rejected the withdraw request",
};

// The URL of `kind`: its environment variable when set, valid UTF-8 and not
// blank (trimmed of Unicode white space), else "https://" + the liquid host
// + the default path. Read afresh at every call.
std::string intake_url(const IntakeKind& kind);

// The parsed URL when `url` is an approved intake endpoint, else none. The
// returned URL is the one to send to, so what was checked is what goes out.
//  - "https://...": the host written in the authority (after the last "@",
//    before any ":") is the liquid host byte for byte, and the parsed URL
//    names that same host;
//  - "http://...": the authority begins with "127.0.0.1:" or "localhost:"
//    and the parsed URL names that loopback host;
//  - anything else, and any text the URL parser refuses, is not approved.
std::optional<Url> approved_intake_url(std::string_view url);

// What the intake service answered with a 2xx status.
struct IntakeReceipt {
  bool accepted = false;   // member status == "accepted"
  bool duplicate = false;  // member duplicate == true
  std::string receipt_id, receipt_root;
  std::string raw_log;  // member reason_tag
};

// POSTs `body` (JSON) to `url` once, with kIntakeDeadline and no header but
// the content type, and reads the reply as JSON whatever its status. The
// receipt of a 2xx reply, else the failure text of `kind`: the reply's
// `error` or `message` text, or one of the kind's fixed texts.
Result<IntakeReceipt> post_to_intake(const HttpClient& http, const Url& url, const IntakeKind& kind, std::string body);

}  // namespace morv::liquid
