#include "lib/core/json_strict.h"

namespace morv::json_strict {

Ref Ref::member(std::string_view key) const {
  return Ref(value_->at(key), *dups_, path_ + "/" + vault::json_strict::pointer_token(key), quiet_, carried_);
}

Ref Ref::element(std::size_t i) const {
  return Ref(value_->at(i), *dups_, path_ + "/" + std::to_string(i), quiet_, carried_);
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

std::string* Ref::take_carried() const {
  if (carried_ == nullptr) return nullptr;
  for (auto& [slot, text] : *carried_) {
    if (slot != value_ || text == nullptr) continue;
    return std::exchange(text, nullptr);
  }
  return nullptr;
}

}  // namespace morv::json_strict
