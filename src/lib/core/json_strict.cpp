#include "lib/core/json_strict.h"

#include <vector>

#include "vault/secret.h"

namespace morv::json_strict {
namespace {

std::string escape_token(const std::string& key) {
  std::string out;
  out.reserve(key.size());
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

// Builds the tree like the library's own DOM builder, but remembers
// repeated member names per object.
class Builder : public nlohmann::json_sax<Json> {
 public:
  explicit Builder(Document& doc) : doc_(doc) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) override {
    if (too_deep()) return false;
    std::string path = child_path();
    Json* j = place(Json::object());
    stack_.push_back({j, std::move(path), {}});
    return true;
  }
  bool key(string_t& k) override {
    Frame& f = stack_.back();
    if (f.value->contains(k)) doc_.duplicates.insert({f.path, k});
    f.key = k;
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (too_deep()) return false;
    std::string path = child_path();
    Json* j = place(Json::array());
    stack_.push_back({j, std::move(path), {}});
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    (void)position;
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    Json* value;
    std::string path;
    std::string key;  // objects: the member being read
  };

  // No argument or record nests anywhere near this deep; refusing here keeps
  // a hostile text from exhausting the stack or memory.
  static constexpr std::size_t kMaxDepth = 64;
  bool too_deep() {
    if (stack_.size() < kMaxDepth) return false;
    error_ = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
    return true;
  }

  // Path of the value about to be placed.
  std::string child_path() const {
    if (stack_.empty()) return {};
    const Frame& f = stack_.back();
    if (f.value->is_object()) return f.path + "/" + escape_token(f.key);
    return f.path + "/" + std::to_string(f.value->size());
  }

  bool put(Json v) {
    place(std::move(v));
    return true;
  }
  Json* place(Json v) {
    if (stack_.empty()) {
      doc_.value = std::move(v);
      return &doc_.value;
    }
    Frame& f = stack_.back();
    if (f.value->is_object()) {
      Json& slot = (*f.value)[f.key];
      // A repeated member replaces the earlier value, which may be a secret.
      wipe_strings(slot);
      slot = std::move(v);
      return &slot;
    }
    f.value->push_back(std::move(v));
    return &f.value->back();
  }

  Document& doc_;
  std::vector<Frame> stack_;
  std::string error_;
};

}  // namespace

std::optional<Document> parse(std::string_view text, std::string* error) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    if (error) *error = "byte-order mark before the JSON text";
    return std::nullopt;
  }
  Document doc;
  Builder b(doc);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &b, nlohmann::detail::input_format_t::json, true);
  if (!ok) {
    if (error) *error = b.error().empty() ? "invalid JSON" : b.error();
    return std::nullopt;
  }
  return doc;
}

Ref Ref::member(const std::string& key) const {
  return Ref(value_->at(key), *dups_, path_ + "/" + escape_token(key));
}

Ref Ref::element(std::size_t i) const {
  return Ref(value_->at(i), *dups_, path_ + "/" + std::to_string(i));
}

Document Ref::copy() const {
  Document d;
  d.value = *value_;
  for (const auto& [path, key] : *dups_) {
    if (path == path_) {
      d.duplicates.insert({std::string(), key});
    } else if (path.size() > path_.size() && path.compare(0, path_.size(), path_) == 0 &&
               path[path_.size()] == '/') {
      d.duplicates.insert({path.substr(path_.size()), key});
    }
  }
  return d;
}

void wipe_strings(Json& j) noexcept {
  if (j.is_string()) {
    auto& s = j.get_ref<Json::string_t&>();
    vault::secure_wipe(s.data(), s.capacity());
    s.clear();
  } else if (j.is_array()) {
    for (auto& e : j) wipe_strings(e);
  } else if (j.is_object()) {
    for (auto& kv : j.items()) wipe_strings(kv.value());
  }
}

}  // namespace morv::json_strict
