#include "lib/core/json_ints.h"

#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include "lib/core/json_strict.h"

namespace morv::json_ints {
namespace {

using nlohmann::json;

constexpr std::uint64_t kIntegerSubtype = vault::json_strict::kExactIntegerSubtype;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A well-formed integer literal whose value the library cannot hold in 64
// bits (its lexer would hand it over as a double, or refuse it as too large
// for one).
bool beyond_64_bits(std::string_view literal) {
  const std::string_view digits = literal.substr(literal.starts_with('-') ? 1 : 0);
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return false;  // not JSON: left to the parser
  const char* end = literal.data() + literal.size();
  if (literal.starts_with('-')) {
    std::int64_t v = 0;
    const auto r = std::from_chars(literal.data(), end, v);
    return r.ec != std::errc() || r.ptr != end;
  }
  std::uint64_t v = 0;
  const auto r = std::from_chars(literal.data(), end, v);
  return r.ec != std::errc() || r.ptr != end;
}

// The integers beyond 64 bits of a text, each with its place among all the
// numbers of the text, and the text with each of them written as a "0"
// padded with blanks (so every other byte keeps its offset).
struct SetAside {
  std::string text;
  std::vector<std::pair<std::size_t, std::string>> literals;  // (place, literal), in order
};

// None when the text holds no such integer.
std::optional<SetAside> set_aside_long_integers(std::string_view text) {
  std::optional<SetAside> out;
  std::size_t place = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {  // a string, escapes and all
      for (++i; i < text.size() && text[i] != '"'; i += text[i] == '\\' ? 2 : 1) {
      }
      ++i;
      continue;
    }
    if (c != '-' && !is_digit(c)) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    if (c == '-') ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    bool integral = true;
    for (; i < text.size() && (is_digit(text[i]) || text[i] == '.' || text[i] == 'e' || text[i] == 'E' ||
                               text[i] == '+' || text[i] == '-');
         ++i)
      integral = false;
    const std::string_view literal = text.substr(start, i - start);
    if (integral && beyond_64_bits(literal)) {
      if (!out) out = SetAside{std::string(text), {}};
      out->literals.emplace_back(place, std::string(literal));
      out->text.replace(start, literal.size(), "0" + std::string(literal.size() - 1, ' '));
    }
    ++place;
  }
  return out;
}

// Builds the document as the library's own reader does, except for the
// integers set aside before: each number takes the next place, and the
// places set aside become exact integers.
class ExactSax {
 public:
  ExactSax(json& root, const SetAside* aside) : dom_(root, false), aside_(aside) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return set_aside() || dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return set_aside() || dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& text) {
    return set_aside() || dom_.number_float(v, text);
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
  // True when the number at this place was set aside; it is then added
  // exactly (the dom reader always goes on).
  bool set_aside() {
    const std::size_t place = place_++;
    if (aside_ == nullptr || next_ == aside_->literals.size() || aside_->literals[next_].first != place) return false;
    const std::string& literal = aside_->literals[next_++].second;
    json::binary_t bin;
    bin.push_back(static_cast<std::uint8_t>(literal.front() == '-' ? '-' : '+'));
    for (char c : std::string_view(literal).substr(literal.front() == '-' ? 1 : 0))
      bin.push_back(static_cast<std::uint8_t>(c));
    bin.set_subtype(kIntegerSubtype);
    dom_.binary(bin);
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  const SetAside* aside_;
  std::size_t place_ = 0;
  std::size_t next_ = 0;
};

std::string without_leading_zeros(std::string digits) {
  const auto first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  digits.erase(0, first);
  return digits;
}

}  // namespace

Result<json> parse(std::string_view text) {
  const std::optional<SetAside> aside = set_aside_long_integers(text);
  if (aside) text = aside->text;
  json root;
  ExactSax sax(root, aside ? &*aside : nullptr);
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

namespace {

template <class J>
std::optional<Integer> exact_integer_of(const J& v) {
  if (v.is_number_unsigned()) return Integer{false, std::to_string(v.template get<std::uint64_t>())};
  if (v.is_number_integer()) {
    const std::int64_t i = v.template get<std::int64_t>();
    // The magnitude as unsigned, so the most negative value has one too.
    const std::uint64_t magnitude =
        i < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
    return Integer{i < 0, std::to_string(magnitude)};
  }
  if (!v.is_binary()) return std::nullopt;
  const typename J::binary_t& bin = v.get_binary();
  if (!bin.has_subtype() || bin.subtype() != kIntegerSubtype || bin.size() < 2) return std::nullopt;
  std::string digits(bin.begin() + 1, bin.end());
  digits = without_leading_zeros(std::move(digits));
  return Integer{bin.front() == '-' && digits != "0", std::move(digits)};
}

}  // namespace

std::optional<Integer> exact_integer(const json& v) { return exact_integer_of(v); }

std::optional<Integer> exact_integer(const json_strict::Json& v) { return exact_integer_of(v); }

}  // namespace morv::json_ints
