#include "lib/core/json_ints.h"

#include <utility>

namespace morv::json_ints {
namespace {

using nlohmann::json;

// Marks a binary value that holds an integer's sign and digits: "-" or "+",
// then the decimal digits as written.
constexpr std::uint64_t kIntegerSubtype = 0x1e;

bool integer_literal(std::string_view s) {
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Builds the document as the library's own reader does, except for the
// integers the lexer could only hand over as doubles.
class ExactSax {
 public:
  explicit ExactSax(json& root) : dom_(root, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& text) {
    if (!integer_literal(text)) return dom_.number_float(v, text);
    json::binary_t bin;
    bin.push_back(static_cast<std::uint8_t>(text.front() == '-' ? '-' : '+'));
    for (char c : std::string_view(text).substr(text.front() == '-' ? 1 : 0))
      bin.push_back(static_cast<std::uint8_t>(c));
    bin.set_subtype(kIntegerSubtype);
    return dom_.binary(bin);
  }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return dom_.start_object(n); }
  bool key(json::string_t& k) { return dom_.key(k); }
  bool end_object() { return dom_.end_object(); }
  bool start_array(std::size_t n) { return dom_.start_array(n); }
  bool end_array() { return dom_.end_array(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    std::string_view what = e.what();
    // Without the library's "[json.exception.parse_error.101] " tag.
    if (const auto end = what.find("] "); what.starts_with("[json.exception") && end != std::string_view::npos)
      what.remove_prefix(end + 2);
    error_ = std::string(what);
    return false;
  }

  std::string error_;

 private:
  nlohmann::detail::json_sax_dom_parser<json> dom_;
};

std::string without_leading_zeros(std::string digits) {
  const auto first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  digits.erase(0, first);
  return digits;
}

}  // namespace

Result<json> parse(std::string_view text) {
  json root;
  ExactSax sax(root);
  if (!json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true) || root.is_discarded())
    return fail(sax.error_.empty() ? std::string("not JSON") : sax.error_);
  return ok(std::move(root));
}

std::uint32_t Integer::low_32_bits() const {
  std::uint64_t low = 0;
  for (char c : digits) low = (low * 10 + static_cast<unsigned>(c - '0')) & 0xffffffffu;
  if (negative && low != 0) low = (std::uint64_t{1} << 32) - low;
  return static_cast<std::uint32_t>(low);
}

std::optional<std::uint64_t> Integer::to_u64() const {
  if (negative && digits != "0") return std::nullopt;
  std::uint64_t v = 0;
  for (char c : digits) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<Integer> exact_integer(const json& v) {
  if (v.is_number_unsigned()) return Integer{false, std::to_string(v.get<std::uint64_t>())};
  if (v.is_number_integer()) {
    const std::int64_t i = v.get<std::int64_t>();
    // The magnitude as unsigned, so the most negative value has one too.
    const std::uint64_t magnitude = i < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
    return Integer{i < 0, std::to_string(magnitude)};
  }
  if (!v.is_binary()) return std::nullopt;
  const json::binary_t& bin = v.get_binary();
  if (!bin.has_subtype() || bin.subtype() != kIntegerSubtype || bin.size() < 2) return std::nullopt;
  std::string digits(bin.begin() + 1, bin.end());
  digits = without_leading_zeros(std::move(digits));
  return Integer{bin.front() == '-' && digits != "0", std::move(digits)};
}

}  // namespace morv::json_ints
