// The JSON writer of vault/encoding.h, for any nlohmann JSON type.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace vault::encoding {

namespace json_detail {

// Writes a scalar of `v` and returns null, or returns the members of the
// container `v` (objects sorted in `order`, arrays in their order; keys empty
// for arrays) after writing its opening bracket.
template <class J>
bool open_value(std::string& out, const J& v, KeyOrder order,
                std::vector<std::pair<std::string_view, const J*>>& members) {
  switch (v.type()) {
    case J::value_t::null:
    case J::value_t::discarded:
    case J::value_t::binary:  // never produced by a JSON reader
      out += "null";
      return false;
    case J::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return false;
    case J::value_t::number_unsigned:
      out += std::to_string(v.template get<std::uint64_t>());
      return false;
    case J::value_t::number_integer:
      out += std::to_string(v.template get<std::int64_t>());
      return false;
    case J::value_t::number_float:
      append_json_double(out, v.template get<double>());
      return false;
    case J::value_t::string: {
      const auto& s = v.template get_ref<const typename J::string_t&>();
      append_json_string(out, std::string_view(s.data(), s.size()));
      return false;
    }
    case J::value_t::array:
      out += '[';
      members.reserve(v.size());
      for (const auto& e : v) members.emplace_back(std::string_view(), &e);
      return true;
    case J::value_t::object:
      out += '{';
      members.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) {
        const auto& k = it.key();
        members.emplace_back(std::string_view(k.data(), k.size()), &it.value());
      }
      std::sort(members.begin(), members.end(),
                [order](const auto& a, const auto& b) { return key_before(a.first, b.first, order); });
      return true;
  }
  out += "null";
  return false;
}

}  // namespace json_detail

template <class J>
void append_canonical_json(std::string& out, const J& v, KeyOrder order) {
  using Members = std::vector<std::pair<std::string_view, const J*>>;
  struct Open {
    bool object;
    Members members;
    std::size_t next = 0;
  };
  // An explicit stack instead of recursion: no nesting depth can exhaust the
  // thread's stack.
  std::vector<Open> stack;
  auto write = [&](const J& value) {
    Members members;
    if (json_detail::open_value(out, value, order, members)) stack.push_back({value.is_object(), std::move(members)});
  };
  write(v);
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next == top.members.size()) {
      out += top.object ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (top.next > 0) out += ',';
    const auto [key, child] = top.members[top.next++];
    if (top.object) {
      append_json_string(out, key);
      out += ':';
    }
    write(*child);  // may grow the stack: `top` is not used after this
  }
}

}  // namespace vault::encoding
