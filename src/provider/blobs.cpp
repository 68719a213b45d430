#include "provider/blobs.h"

namespace morv::provider {

std::filesystem::path blob_dir_of(const std::filesystem::path& data_dir) { return data_dir / kBlobDirName; }

std::optional<std::string> normalize_cid(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (s.size() < 7) return std::nullopt;
  if (s.starts_with("sha256:")) s.erase(0, 7);
  if (s.size() != 64) return std::nullopt;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return s;
}

}  // namespace morv::provider
