// A recursive-descent reader of one JSON text. The JSON library is used only
// for its value type: its own parser stops at a NUL byte, looks members up
// one by one as it inserts them (quadratic in their number) and keeps raw
// token copies in plain strings.
#include "vault/json_strict.h"

#include "vault/encoding.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

namespace vault::json_strict {
namespace {

using Member = std::pair<String, Json>;
using Members = std::vector<Member, ZeroingAllocator<Member>>;

// Numbers are read the same whatever locale the program runs in.
locale_t c_locale() {
  // Made at the first call and kept for the process. With it strtod_l takes '.' as the decimal
  // point even where the user's locale has a comma.
  static const locale_t loc = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the well-formed UTF-8 sequence of two to four bytes at `p`
// (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF), or 0.
std::size_t utf8_sequence(const char* p, const char* end) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
  // The bound is tested before the byte is read, so a sequence cut off by the end of the text
  // gives 0 and nothing past `end` is touched.
  const auto in = [&](std::size_t i, unsigned lo, unsigned hi) { return p + i < end && at(i) >= lo && at(i) <= hi; };
  const unsigned c = at(0);
  if (c >= 0xC2 && c <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // The second byte's range shuts out the bad forms: E0 9F BF would be U+07FF, which fits in two
    // bytes, and ED A0 80 would be the surrogate U+D800.
    const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return in(1, lo, hi) && in(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // Likewise F0 8F BF BF would be U+FFFF, which fits in three bytes, and F4 90 80 80 would be
    // 0x110000, just past the last code point.
    const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return in(1, lo, hi) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Does no checking of its own: escape() passes no surrogate and nothing above 0x10FFFF. For
// example 0x20AC takes the third branch and gives E2 82 AC.
void put_utf8(String& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads the text in one forward pass. Each reading method starts with p_ on the first character of
// its token and leaves it just past the last. On failure it returns false with error_ set, and
// depth_ and path_ stay as they were, so a Reader serves one document() call. The text and the
// duplicates set are borrowed and must outlive it.
class Reader {
 public:
  Reader(std::string_view text, Duplicates& dups, bool exact_integers)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        dups_(dups),
        exact_integers_(exact_integers) {}

  bool document(Json& out) {
    skip_space();
    if (!value(out)) return false;
    skip_space();
    // Only white space may follow the value: "1 2" fails here at byte 2.
    if (p_ != end_) return fail("content after the JSON value");
    return true;
  }
  const std::string& error() const { return error_; }

 private:
  // One step from the root to the value being read: a member name or an index.
  struct Step {
    // Null marks a step into an array, and then `index` counts. Otherwise it points at the local
    // name in object(), which must stay put until the step is popped.
    const String* name;
    std::size_t index;
  };

  // Keeps the first message only, so the innermost cause survives while callers unwind. It returns
  // false so that a caller can fail in one statement; the offset counts from 0.
  bool fail(std::string_view why) {
    if (error_.empty()) error_ = std::string(why) + " at byte " + std::to_string(p_ - begin_);
    return false;
  }
  bool at_end() const { return p_ == end_; }
  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool enter() {
    // Checked before the container is opened, which bounds the recursion through value(). Each
    // successful object() or array() takes its level off again.
    if (depth_ == kMaxDepth) return fail(std::string(kTooDeep));
    ++depth_;
    ++p_;
    skip_space();
    return true;
  }

  bool value(Json& out) {
    if (at_end()) return fail("unexpected end of the text");
    switch (*p_) {
      case '{':
        return object(out);
      case '[':
        return array(out);
      case '"': {
        String s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        return literal("true", true, out);
      case 'f':
        return literal("false", false, out);
      case 'n':
        return literal("null", nullptr, out);
      default:
        if (*p_ == '-' || is_digit(*p_)) return number(out);
        return fail("unexpected character");
    }
  }

  bool literal(std::string_view word, Json v, Json& out) {
    // The length is compared first so that the view cannot run past the end. What follows the word
    // is left to the caller: in "trueX" the X is neither a separator nor the end, so it is refused
    // there.
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
      return fail("unexpected character");
    p_ += word.size();
    out = std::move(v);
    return true;
  }

  bool object(Json& out) {
    if (!enter()) return false;
    Members members;
    if (!at_end() && *p_ == '}') {
      ++p_;
    } else {
      for (;;) {
        // This is also reached after a comma, so a trailing one is refused: in {"a":1,} the
        // closing brace stands where a name must.
        if (at_end() || *p_ != '"') return fail("expected a member name");
        String name;
        if (!string(name)) return false;
        skip_space();
        if (at_end() || *p_ != ':') return fail("expected ':'");
        ++p_;
        skip_space();
        Json v;
        // Pushed before the value is read, so that a nested object with a repeated name can tell
        // where it is.
        path_.push_back({&name, 0});
        if (!value(v)) return false;
        path_.pop_back();
        // The name may be moved only now that its step, which pointed at it, has been popped.
        members.emplace_back(std::move(name), std::move(v));
        skip_space();
        if (at_end()) return fail("unexpected end of the text");
        const char c = *p_++;
        if (c == '}') break;
        if (c != ',') return fail("expected ',' or '}'");
        skip_space();
      }
    }
    --depth_;
    out = Json::object();
    // Repeats are settled once over the whole list, not by a lookup at each insert. The steps of
    // the members are popped by now, so path() names this object itself.
    place(members, out.get_ref<Json::object_t&>());
    return true;
  }

  // Moves `members` into `obj` in the order of the text. Of a repeated name
  // the last value goes to the place of the first, and the name is recorded.
  // Repeats are found by sorting (by a hash of the name first, which makes
  // most comparisons cheap), so a large object costs n log n at worst.
  void place(Members& members, Json::object_t& obj) {
    const std::size_t n = members.size();
    // Fewer than two members cannot repeat a name, so the sort is skipped.
    if (n < 2) {
      for (Member& m : members) obj.emplace_back(std::move(m.first), std::move(m.second));
      return;
    }
    std::vector<bool> dropped(n, false);
    std::size_t kept = n;
    {
      struct Entry {
        std::size_t hash;
        // Position in `members`. The sort moves only these small entries, so members stay in text
        // order and the name views stay valid.
        std::size_t index;
      };
      const auto name = [&](const Entry& e) {
        return std::string_view(members[e.index].first.data(), members[e.index].first.size());
      };
      std::vector<Entry> order(n);
      for (std::size_t i = 0; i < n; ++i) order[i] = {0, i};
      for (Entry& e : order) e.hash = std::hash<std::string_view>{}(name(e));
      std::sort(order.begin(), order.end(), [&](const Entry& a, const Entry& b) {
        if (a.hash != b.hash) return a.hash < b.hash;
        const int c = name(a).compare(name(b));
        // Equal names fall in text order, so the first entry of a group is the earliest member and
        // the last entry the latest.
        return c != 0 ? c < 0 : a.index < b.index;
      });
      for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && order[j].hash == order[i].hash && name(order[j]) == name(order[i])) ++j;
        if (j - i > 1) {
          // In {"a":1,"b":2,"a":3} the group of "a" holds indexes 0 and 2: the value 3 moves to
          // member 0, member 2 is dropped and `kept` falls from 3 to 2, which leaves a:3, b:2.
          members[order[i].index].second = std::move(members[order[j - 1].index].second);
          for (std::size_t k = i + 1; k < j; ++k) dropped[order[k].index] = true;
          kept -= j - i - 1;
          // Only values have been moved so far, so the name can still be read here.
          dups_.insert({path(), std::string(name(order[i]))});
        }
        i = j;
      }
    }
    obj.reserve(kept);
    for (std::size_t i = 0; i < n; ++i)
      if (!dropped[i]) obj.emplace_back(std::move(members[i].first), std::move(members[i].second));
  }

  // The JSON pointer of the value being read.
  std::string path() const {
    // Empty for the root. In {"a/b":[5,{}]} the inner object has the path "/a~1b/1".
    std::string p;
    for (const Step& s : path_) {
      p += '/';
      p += s.name ? pointer_token(std::string_view(s.name->data(), s.name->size())) : std::to_string(s.index);
    }
    return p;
  }

  bool array(Json& out) {
    if (!enter()) return false;
    out = Json::array();
    // Elements are appended straight into `out` through this reference, so `out` must not be
    // reassigned in the loop. The current size is also the index of the next element.
    auto& items = out.get_ref<Json::array_t&>();
    if (!at_end() && *p_ == ']') {
      ++p_;
    } else {
      for (;;) {
        Json v;
        path_.push_back({nullptr, items.size()});
        if (!value(v)) return false;
        path_.pop_back();
        items.push_back(std::move(v));
        skip_space();
        if (at_end()) return fail("unexpected end of the text");
        const char c = *p_++;
        if (c == ']') break;
        if (c != ',') return fail("expected ',' or ']'");
        skip_space();
      }
    }
    --depth_;
    return true;
  }

  // A string literal starting at its opening quote.
  bool string(String& out) {
    ++p_;
    // The text is never longer than its literal: one allocation at most.
    const char* q = p_;
    while (q != end_ && *q != '"') q += (*q == '\\' && q + 1 != end_) ? 2 : 1;
    out.reserve(static_cast<std::size_t>(q - p_));
    for (;;) {
      // Plain ASCII is copied in whole runs. The run stops at a quote, a backslash, a control
      // character or a byte from 0x80 up, and the code below decides which it was.
      const char* run = p_;
      while (p_ != end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20 &&
             static_cast<unsigned char>(*p_) < 0x80)
        ++p_;
      out.append(run, static_cast<std::size_t>(p_ - run));
      if (at_end()) return fail("unterminated string");
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escape(out)) return false;
      } else if (c < 0x20) {
        return fail("control character in a string");
      } else {
        // Bytes from 0x80 up are copied unchanged once the whole sequence has proved well formed.
        const std::size_t n = utf8_sequence(p_, end_);
        if (n == 0) return fail("invalid UTF-8 in a string");
        out.append(p_, n);
        p_ += n;
      }
    }
  }

  // Reads exactly four hex digits. p_ moves only when all four are good, so an error is reported
  // at the first of them.
  bool hex4(std::uint32_t& out) {
    if (end_ - p_ < 4) return fail("invalid escape in a string");
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = encoding::hex_digit(p_[i]);
      if (d < 0) return fail("invalid escape in a string");
      out = out << 4 | static_cast<std::uint32_t>(d);
    }
    p_ += 4;
    return true;
  }

  bool escape(String& out) {
    ++p_;
    if (at_end()) return fail("unterminated string");
    switch (*p_++) {
      case '"':
        out.push_back('"');
        return true;
      case '\\':
        out.push_back('\\');
        return true;
      case '/':
        out.push_back('/');
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        return fail("invalid escape in a string");
    }
    std::uint32_t cp = 0;
    if (!hex4(cp)) return false;
    // A low half may come only after a high one, and that case is consumed further down.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("unpaired surrogate in a string");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      std::uint32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail("unpaired surrogate in a string");
      p_ += 2;
      if (!hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("unpaired surrogate in a string");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    put_utf8(out, cp);
    return true;
  }

  // Integers without fraction or exponent become signed (negative) or
  // unsigned 64-bit values; everything else, and integers beyond 64 bits
  // (unless kept exactly), a double. A number too large for a double is
  // refused.
  bool number(Json& out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    const auto digits = [&] {
      // At least one digit is required, which refuses "-", "1." and "1e".
      if (at_end() || !is_digit(*p_)) return false;
      while (!at_end() && is_digit(*p_)) ++p_;
      return true;
    };
    // A leading zero stands alone: of "01" only the 0 is read, and the caller then refuses the 1.
    if (!at_end() && *p_ == '0') {
      ++p_;
    } else if (!digits()) {
      return fail("invalid number");
    }
    bool integral = true;
    if (!at_end() && *p_ == '.') {
      integral = false;
      ++p_;
      if (!digits()) return fail("invalid number");
    }
    if (!at_end() && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (!at_end() && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return fail("invalid number");
    }
    if (integral && negative) {
      std::int64_t v = 0;
      // from_chars takes the minus sign itself. -9223372036854775808 still fits; one less is
      // reported as out of range and falls through to the code below. "-0" becomes the integer 0.
      const auto r = std::from_chars(start, p_, v);
      if (r.ec == std::errc() && r.ptr == p_) {
        out = v;
        return true;
      }
    } else if (integral) {
      std::uint64_t v = 0;
      const auto r = std::from_chars(start, p_, v);
      if (r.ec == std::errc() && r.ptr == p_) {
        out = v;
        return true;
      }
    }
    if (integral && exact_integers_) {
      // The exact form is a sign byte and then the digits as text: 18446744073709551616, one past
      // the unsigned range, becomes '+' and its 20 digits. The subtype tells it from other binary
      // values.
      Json::binary_t::container_type bytes;
      bytes.push_back(static_cast<std::uint8_t>(negative ? '-' : '+'));
      bytes.insert(bytes.end(), start + (negative ? 1 : 0), p_);
      out = Json::binary(std::move(bytes), kExactIntegerSubtype);
      return true;
    }
    // strtod_l needs a terminating NUL, which the viewed text need not have, so the token is
    // copied.
    const String text(start, p_);
    char* stop = nullptr;
    // Too large a number, such as 1e400, comes back as infinity and is judged below. One too small
    // comes back as zero or nearly so and is accepted.
    const double d = ::strtod_l(text.c_str(), &stop, c_locale());
    if (stop != text.c_str() + text.size()) return fail("number out of range");
    // Kept exactly, a number's length does not refuse the text: a fraction
    // too large for a double reads as infinite, which no reader takes as an
    // integer.
    if (!std::isfinite(d) && !exact_integers_) return fail("number out of range");
    out = d;
    return true;
  }

  // Kept only to turn p_ into the byte offset of an error.
  const char* const begin_;
  const char* p_;
  const char* const end_;
  Duplicates& dups_;
  const bool exact_integers_;
  // Steps to the value being read, outermost first; path() turns them into text only when a repeat
  // is found.
  std::vector<Step> path_;
  std::size_t depth_ = 0;
  std::string error_;
};

}  // namespace

// Escapes one reference token of a JSON pointer. The tilde needs its own escape to keep names
// apart: "a/b" gives "a~1b" while the name "a~1b" gives "a~01b". Going character by character, a
// tilde just written is not escaped again.
std::string pointer_token(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out += c;
  }
  return out;
}

std::optional<Document> parse(std::string_view text, std::string* error, bool exact_integers) {
  // Refused with a message of its own; the reader would only call it an unexpected character.
  if (text.starts_with("\xEF\xBB\xBF")) {
    if (error) *error = "byte-order mark before the JSON text";
    return std::nullopt;
  }
  Document doc;
  // The reader writes repeated names straight into `doc`, so on failure they are dropped along
  // with the partial value.
  Reader reader(text, doc.duplicates, exact_integers);
  if (!reader.document(doc.value)) {
    if (error) *error = reader.error();
    return std::nullopt;
  }
  return doc;
}

}  // namespace vault::json_strict
