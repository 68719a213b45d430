/*
 * Follows positions through a parsed document and puts off copying the texts that came beside it.
 * Stepping down with member() or element() only extends the path; value() then places the texts at
 * or below it, while take_carried() gives one away uncopied. Positions derived from one another
 * share the same Carried list, so a text taken through one is gone for the others.
 */
#include "lib/core/json_strict.h"

#include <stdexcept>

namespace morv::json_strict {

namespace {
// The character after the prefix must be a slash: "/a" covers "/a/0" but not "/ab".
bool at_or_below(std::string_view place, std::string_view path) {
  return place.size() >= path.size() && place.compare(0, path.size(), path) == 0 &&
         (place.size() == path.size() || place[path.size()] == '/');
}
}  // namespace

void place_carried(Carried& carried, std::string_view path) {
  for (CarriedText& c : carried) {
    if (c.placed || !at_or_below(c.pointer, path)) continue;
    // A plain read took the text without a copy: nothing may read it here again.
    if (c.text == nullptr) throw std::logic_error("an argument was read again after it was taken");
    c.slot->get_ref<String&>().assign(*c.text);
    c.placed = true;
  }
}

const Json& Ref::value() const {
  if (carried_ != nullptr && !carried_->empty()) place_carried(*carried_, path_);
  return *value_;
}

Ref Ref::member(std::string_view key) const {
  return Ref(value_->at(key), *dups_, path_ + "/" + vault::json_strict::pointer_token(key), quiet_, carried_);
}

Ref Ref::element(std::size_t i) const {
  return Ref(value_->at(i), *dups_, path_ + "/" + std::to_string(i), quiet_, carried_);
}

Document Ref::copy() const {
  Document d;
  d.value = value();
  for (const auto& [path, key] : *dups_) {
    if (path == path_) {
      d.duplicates.insert({std::string(), key});
    } else if (path.size() > path_.size() && path.compare(0, path_.size(), path_) == 0 && path[path_.size()] == '/') {
      // Paths become relative to the copied value: in a copy of "/a", a repeat recorded at "/a/b"
      // is kept at "/b".
      d.duplicates.insert({path.substr(path_.size()), key});
    }
  }
  return d;
}

std::string* Ref::take_carried() const {
  if (carried_ == nullptr) return nullptr;
  for (CarriedText& c : *carried_) {
    // Matched by the value's address, so the document must not be moved or rebuilt while the list
    // points into it.
    if (c.slot != value_ || c.text == nullptr) continue;
    return std::exchange(c.text, nullptr);
  }
  return nullptr;
}

}  // namespace morv::json_strict
