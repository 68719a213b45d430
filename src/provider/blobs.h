// The storage provider's blob store: one file per blob, named by its content
// id, directly inside the blob directory of the application data directory.
// Storage and proofs only: no network, no window, no vault.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morv::provider {

// Name of the blob directory inside the application data directory.
inline constexpr std::string_view kBlobDirName = "provider-blobs";

// The blob directory of an application data directory (not created here).
std::filesystem::path blob_dir_of(const std::filesystem::path& data_dir);

// The bare 64 lower-case hex digits of a content id written with or without
// "sha256:", in any letter case, with surrounding white space; none for any
// other text.
std::optional<std::string> normalize_cid(std::string_view text);

}  // namespace morv::provider
