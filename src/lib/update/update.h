#pragma once

#include <chrono>
#include <string>

#include "lib/core/command_result.h"
#include "lib/core/http.h"

namespace morv {

// The whole exchange with the update host (connect, request, reply, body)
// must finish within this time.
inline constexpr std::chrono::milliseconds kUpdateCheckDeadline{8000};

// "https://<download host>/latest.json": where the maker publishes the
// current version.
std::string update_manifest_url();

// "https://<download host>/": the page the interface offers for downloads.
std::string update_download_page();

// Backs the `update_notice` command (no arguments, asynchronous, touches no
// application state). Fetches the manifest once through `http` and returns
// {download_page, notes, version}; on failure the error is one of
// "client: {}", "update check failed: {}", "update check returned {}",
// "bad manifest: {}", "manifest has no version". `deadline` exists so tests
// can use a short one; the command uses kUpdateCheckDeadline.
CommandResult update_notice(const HttpClient& http, std::chrono::milliseconds deadline = kUpdateCheckDeadline);

}  // namespace morv
