/*
 * Turns text into a Url in stages: checks on the raw bytes, then libcurl's parse, then a
 * comparison of the host libcurl found with the one cut from the text. The host is next brought
 * into one canonical form and written back into the libcurl handle, and only after that are the
 * path, query and full text read from the handle. The order matters, because the stored text and
 * the handle then agree with the host the helpers at the end compare. Any failing stage returns a
 * reason and no Url.
 */
#include "lib/core/url.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <idn2.h>

#include <algorithm>
#include <cstdlib>

#include "lib/core/wiping_memory.h"

namespace morv {
namespace {

// Strings from libcurl must go back through curl_free, since libcurl may be running with
// allocators of its own.
struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};
using CurlString = std::unique_ptr<char, CurlFree>;

// An absent part is an error code to libcurl and nullopt here, so callers can tell "no port" from
// a value. The string is owned before it is copied, so it is freed even if the copy throws.
std::optional<std::string> get_part(CURLU* u, CURLUPart part) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, 0) != CURLUE_OK || out == nullptr) return std::nullopt;
  CurlString owned(out);
  return std::string(out);
}

// ASCII only and independent of the locale; the bytes of a UTF-8 sequence pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string to_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// Only s is lowered, so prefix must already be in lower case.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(s[i]) != prefix[i]) return false;
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A label that a browser would read as part of an IPv4 address.
bool numeric_label(std::string_view label) {
  if (label.empty()) return false;
  // "0x" with nothing after it counts as numeric too, since all_of holds for an empty range.
  if (label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
    return std::all_of(label.begin() + 2, label.end(),
                       [](char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
  }
  return std::all_of(label.begin(), label.end(), is_digit);
}

// Four decimal parts 0..255 without leading zeros.
bool canonical_ipv4(std::string_view s) {
  int parts = 0;
  std::size_t i = 0;
  // Running up to and including s.size() makes a trailing dot yield an empty last part: "1.2.3.4."
  // is refused there instead of counting as four parts.
  while (i <= s.size()) {
    std::size_t j = s.find('.', i);
    if (j == std::string_view::npos) j = s.size();
    std::string_view part = s.substr(i, j - i);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), is_digit)) return false;
    if (part.size() > 1 && part[0] == '0') return false;
    // At most three digits get this far, so atoi cannot overflow.
    if (std::atoi(std::string(part).c_str()) > 255) return false;
    ++parts;
    i = j + 1;
    if (j == s.size()) break;
  }
  return parts == 4;
}

// Has no upper-case letters, so the host must be lowered before this check.
bool ascii_host_char(char c) { return (c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '.' || c == '_'; }

}  // namespace

Result<Url> Url::parse(std::string_view text) {
  // Lexical checks first: anything two parsers could read differently.
  if (text.empty()) return fail(std::string("empty URL"));
  // The unsigned type matters: as signed chars, bytes from 0x80 up would be negative and be
  // refused as control characters. A nul byte is refused here too, so the c_str() calls further
  // down pass the whole text.
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return fail(std::string("URL contains white space or a control character"));
    if (c == '\\') return fail(std::string("URL contains a backslash"));
  }
  std::size_t after_scheme;
  if (starts_with_ci(text, "https://")) {
    after_scheme = 8;
  } else if (starts_with_ci(text, "http://")) {
    after_scheme = 7;
  } else {
    return fail(std::string("URL must start with https:// or http://"));
  }
  std::size_t authority_end = text.find_first_of("/?#", after_scheme);
  if (authority_end == std::string_view::npos) authority_end = text.size();
  const std::string_view authority = text.substr(after_scheme, authority_end - after_scheme);
  if (authority.empty()) return fail(std::string("URL has no host"));
  if (authority.find('@') != std::string_view::npos) return fail(std::string("URL contains user information"));

  std::string_view raw_host;
  // The colons inside the brackets belong to the address, so the port is looked for only after
  // "]": "[::1]:9" splits into "[::1]" and ":9".
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail(std::string("URL has a malformed IPv6 host"));
    raw_host = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return fail(std::string("URL has a malformed IPv6 host"));
  } else {
    // Without a colon, find gives npos and substr takes the whole authority. Whatever follows the
    // first colon is left for libcurl to accept or refuse as a port.
    raw_host = authority.substr(0, authority.find(':'));
  }
  if (raw_host.empty()) return fail(std::string("URL has no host"));
  if (raw_host.find('%') != std::string_view::npos) return fail(std::string("URL host contains a percent sign"));

  bool non_ascii_host = false;
  // raw_host begins exactly at after_scheme, so the two offsets bound the one stretch where bytes
  // from 0x80 up are allowed.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) < 0x80) continue;
    const bool in_host = i >= after_scheme && i < after_scheme + raw_host.size();
    if (!in_host) return fail(std::string("URL contains non-ASCII characters outside the host"));
    non_ascii_host = true;
  }

  // Must come before curl_url, so that libcurl starts with the allocators chosen for it.
  if (!start_curl()) return fail(std::string("the URL library did not start"));
  // Copies of a Url share this one handle, and the last of them frees it.
  std::shared_ptr<CURLU> handle(curl_url(), curl_url_cleanup);
  if (!handle) return fail(std::string("out of memory"));
  // The view need not end in a nul, which libcurl's C interface requires.
  const std::string owned(text);
  if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), 0); rc != CURLUE_OK)
    return fail(std::string(curl_url_strerror(rc)));

  if (get_part(handle.get(), CURLUPART_USER) || get_part(handle.get(), CURLUPART_PASSWORD) ||
      get_part(handle.get(), CURLUPART_OPTIONS))
    return fail(std::string("URL contains user information"));
  if (get_part(handle.get(), CURLUPART_ZONEID)) return fail(std::string("URL host has a zone id"));

  Url url;
  url.scheme_ = to_lower(get_part(handle.get(), CURLUPART_SCHEME).value_or(""));
  if (url.scheme_ != "https" && url.scheme_ != "http") return fail(std::string("unsupported URL scheme"));
  const std::string curl_host = get_part(handle.get(), CURLUPART_HOST).value_or("");
  if (curl_host.empty()) return fail(std::string("URL has no host"));

  std::string host;
  if (raw_host.front() == '[') {
    // Canonical IPv6 text, so a host compares equal however it was written.
    const std::string inner(raw_host.substr(1, raw_host.size() - 2));
    // Reading the address into binary and printing it again gives one spelling per address:
    // "[0:0::1]" becomes "[::1]", which is_loopback_host can then match.
    in6_addr addr{};
    char buf[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET6, inner.c_str(), &addr) != 1 || !inet_ntop(AF_INET6, &addr, buf, sizeof buf))
      return fail(std::string("URL has a malformed IPv6 host"));
    host = std::string("[") + buf + "]";
  } else {
    // An ASCII host that libcurl read differently from the plain cut is refused, for instance
    // where it rewrites 127.1 as 127.0.0.1.
    if (to_lower(curl_host) != to_lower(raw_host) && !non_ascii_host) return fail(std::string("URL host is ambiguous"));
    if (non_ascii_host) {
      char* ascii = nullptr;
      const std::string input(raw_host);
      // The lookup also maps characters: an ideographic full stop becomes ".", which can add a
      // label. The checks below therefore run on its result, not on the input.
      const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(input.c_str()),
                                    reinterpret_cast<uint8_t**>(&ascii), IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
      if (rc != IDN2_OK || ascii == nullptr)
        return fail(std::string("URL host is not a valid international name: ") + idn2_strerror(rc));
      host = to_lower(ascii);
      idn2_free(ascii);
    } else {
      host = to_lower(raw_host);
    }
    if (!std::all_of(host.begin(), host.end(), ascii_host_char))
      return fail(std::string("URL host contains characters not allowed in a host name"));
    std::string_view bare = host;
    // The dot is dropped only to find the last label; host keeps it. For "1.2.3.4." the last label
    // is "4", and the full host then fails canonical_ipv4.
    if (!bare.empty() && bare.back() == '.') bare.remove_suffix(1);
    const std::size_t dot = bare.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? bare : bare.substr(dot + 1);
    if (numeric_label(last) && !canonical_ipv4(host))
      return fail(std::string("URL host is not a plain dotted IPv4 address"));
  }
  // From here the handle holds the host that was checked, not the spelling in the text; the full
  // URL read below is built from it.
  if (curl_url_set(handle.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK)
    return fail(std::string("URL host cannot be used"));

  url.host_ = host;
  // Only a port written in the URL is returned, not the scheme's default; libcurl has already
  // limited it to digits in range, so stoul does not throw.
  if (auto port = get_part(handle.get(), CURLUPART_PORT)) url.port_ = static_cast<unsigned>(std::stoul(*port));
  url.path_ = get_part(handle.get(), CURLUPART_PATH).value_or("/");
  url.query_ = get_part(handle.get(), CURLUPART_QUERY).value_or("");
  url.text_ = get_part(handle.get(), CURLUPART_URL).value_or("");
  if (url.text_.empty()) return fail(std::string("URL cannot be used"));
  url.handle_ = std::move(handle);
  return url;
}

std::optional<Url> Url::try_parse(std::string_view text) {
  auto parsed = parse(text);
  if (parsed) return std::move(*parsed);
  return std::nullopt;
}

bool host_is_or_under(const Url& url, std::string_view domain) {
  const std::string& host = url.host();
  // Without this, a host ending in a dot would count as being under the empty domain.
  if (domain.empty()) return false;
  if (host == domain) return true;
  // The size test keeps the index in range and asks for at least one character before the dot.
  // With morv.example (12), core.morv.example (17) has its dot at 17 - 12 - 1 = 4, while
  // evilmorv.example (16) has an "l" at 3.
  return host.size() > domain.size() + 1 && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool host_equals(const Url& url, std::string_view host) { return url.host() == host; }

bool is_loopback_host(const Url& url) {
  const std::string& h = url.host();
  return h == "127.0.0.1" || h == "[::1]" || h == "localhost";
}

bool is_https(const Url& url) { return url.scheme() == "https"; }

}  // namespace morv
