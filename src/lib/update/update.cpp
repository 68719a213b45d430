/*
 * Fetches a small JSON manifest over HTTPS and turns it into an update record, passing each kind
 * of failure on as its own error text.
 */
#include "lib/update/update.h"

#include <morv/hosts.h>

#include <variant>

#include "lib/core/json_ints.h"
#include "lib/update/records.h"

namespace morv {

std::string update_manifest_url() { return "https://" + std::string(hosts::download_host) + "/latest.json"; }

std::string update_download_page() { return "https://" + std::string(hosts::download_host) + "/"; }

CommandResult update_notice(const HttpClient& http, std::chrono::milliseconds deadline) {
  auto parsed = Url::parse(update_manifest_url());
  if (!parsed) return fail("client: " + parsed.error());

  HttpRequest request = HttpRequest::get(std::move(*parsed));
  request.deadline = deadline;
  request.read_error_bodies = false;
  const HttpResponse reply = http.send(request);

  // The first test that matches picks the error text. A 404 stops at the range test, so its body
  // is never parsed; a 2xx reply that still isn't ok() counts as a bad manifest.
  if (reply.error == HttpError::client) return fail("client: " + reply.error_text);
  if (reply.status == 0) return fail("update check failed: " + reply.error_text);
  if (reply.status < 200 || reply.status > 299) return fail("update check returned " + status_text(reply.status));
  if (!reply.ok()) return fail("bad manifest: " + reply.error_text);

  const Result<nlohmann::json> read = json_ints::parse(reply.body);
  if (!read) return fail("bad manifest: " + read.error());
  const nlohmann::json& manifest = *read;

  // Stays null for a non-object manifest and for a missing, non-string or empty version, so all
  // four give one error.
  const nlohmann::json* version = nullptr;
  if (manifest.is_object()) {
    if (auto it = manifest.find("version");
        it != manifest.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      version = &*it;
  }
  if (!version) return fail("manifest has no version");

  std::string notes;
  // Notes are optional: if missing or not a string, they stay empty.
  if (auto it = manifest.find("notes"); it != manifest.end() && it->is_string()) notes = it->get<std::string>();

  return CommandResult::success(
      write_record(UpdateNotice{update_download_page(), std::move(notes), version->get<std::string>()}));
}

}  // namespace morv
