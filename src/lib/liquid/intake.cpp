/*
 * Picks the URL a request goes to, decides whether that URL may receive it, and posts the body
 * once. The text from intake_url goes through approved_intake_url, and the Url that comes back is
 * the one to hand to post_to_intake. That order matters: post_to_intake checks no host itself and
 * permits plain HTTP for a URL that is not https. Failure texts start from the IntakeKind, so all
 * kinds share one path.
 */
#include "lib/liquid/intake.h"

#include <morv/hosts.h>

#include <cstdlib>

#include "lib/core/json_strict.h"
#include "vault/encoding.h"

namespace morv::liquid {
namespace {

// The text of `url` after `scheme` up to the first "/" (or the end).
std::string_view authority_of(std::string_view url, std::string_view scheme) {
  const std::string_view rest = url.substr(scheme.size());
  return rest.substr(0, rest.find('/'));
}

// A member of the reply when it is a string; none for any other kind.
std::optional<std::string> reply_text(const json_strict::Json& reply, const char* key) {
  if (!reply.is_object()) return std::nullopt;
  const auto it = reply.find(key);
  if (it == reply.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string intake_url(const IntakeKind& kind) {
  // getenv needs a terminated string, which a string_view does not promise, hence the temporary
  // copy. The result points into the environment, not into that copy.
  if (const char* set = std::getenv(std::string(kind.env_var).c_str())) {
    const std::string_view value(set);
    if (vault::encoding::is_valid_utf8(value)) {
      const std::string_view trimmed = vault::encoding::trim_unicode_space(value);
      if (!trimmed.empty()) return std::string(trimmed);
    }
  }
  return "https://" + std::string(hosts::liquid_host) + std::string(kind.default_path);
}

std::optional<Url> approved_intake_url(std::string_view url) {
  constexpr std::string_view kHttps = "https://", kHttp = "http://";
  if (url.starts_with(kHttps)) {
    std::string_view host = authority_of(url, kHttps);
    if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    host = host.substr(0, host.find(':'));
    if (host != hosts::liquid_host) return std::nullopt;
    auto parsed = Url::try_parse(url);
    if (!parsed || !is_https(*parsed) || !host_equals(*parsed, hosts::liquid_host)) return std::nullopt;
    return parsed;
  }
  if (url.starts_with(kHttp)) {
    const std::string_view authority = authority_of(url, kHttp);
    std::string_view loopback;
    if (authority.size() > 9 && authority.starts_with("127.0.0.1:"))
      loopback = "127.0.0.1";
    else if (authority.size() > 9 && authority.starts_with("localhost:"))
      loopback = "localhost";
    else
      return std::nullopt;
    // The prefix alone does not settle the host: "localhost:80@other/" begins correctly but names
    // "other", which host_equals refuses.
    auto parsed = Url::try_parse(url);
    if (!parsed || parsed->scheme() != "http" || !host_equals(*parsed, loopback)) return std::nullopt;
    return parsed;
  }
  return std::nullopt;
}

Result<IntakeReceipt> post_to_intake(const HttpClient& http, const Url& url, const IntakeKind& kind, std::string body) {
  HttpRequest request = HttpRequest::post(url, std::move(body), "application/json");
  request.deadline = kIntakeDeadline;
  request.allow_loopback_http = !is_https(url);  // only ever a loopback host here
  // Without the body of a non-2xx reply there would be no `error` or `message` text to report
  // below.
  request.read_error_bodies = true;
  const HttpResponse reply = http.send(request);

  if (reply.error == HttpError::client || reply.error == HttpError::invalid_request)
    return fail(std::string(kind.client) + reply.error_text);
  if (reply.status == 0) return fail(std::string(kind.request_failed) + reply.error_text);
  // The head arrived; the body did not come whole.
  if (!reply.ok()) return fail(std::string(kind.bad_response) + reply.error_text);

  std::string problem;
  // Parsing comes before the status test, so a 502 with an HTML page fails as a bad response, not
  // as a rejection.
  auto parsed = json_strict::parse(reply.body, &problem);
  if (!parsed) return fail(std::string(kind.bad_response) + problem);
  const json_strict::Json& v = parsed->value;

  if (reply.status < 200 || reply.status > 299) {
    return fail_with_reason({reply_text(v, "error"), reply_text(v, "message")}, kind.rejected);
  }
  IntakeReceipt receipt;
  // A 2xx reply yields a receipt even when this is false; callers must look at `accepted`. A
  // missing or non-string status compares unequal.
  receipt.accepted = reply_text(v, "status") == "accepted";
  if (v.is_object())
    if (const auto it = v.find("duplicate"); it != v.end() && it->is_boolean()) receipt.duplicate = it->get<bool>();
  receipt.receipt_id = reply_text(v, "receipt_id").value_or("");
  receipt.receipt_root = reply_text(v, "receipt_root").value_or("");
  receipt.raw_log = reply_text(v, "reason_tag").value_or("");
  return receipt;
}

}  // namespace morv::liquid
