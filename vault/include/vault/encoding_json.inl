// The sorted JSON writer of vault/encoding.h, for any nlohmann JSON type.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace vault::encoding {

template <class J>
void append_sorted_json(std::string& out, const J& v) {
  switch (v.type()) {
    case J::value_t::null:
    case J::value_t::discarded:
      out += "null";
      return;
    case J::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return;
    case J::value_t::number_unsigned:
      out += std::to_string(v.template get<std::uint64_t>());
      return;
    case J::value_t::number_integer:
      out += std::to_string(v.template get<std::int64_t>());
      return;
    case J::value_t::number_float:
      append_json_double(out, v.template get<double>());
      return;
    case J::value_t::string: {
      const auto& s = v.template get_ref<const typename J::string_t&>();
      append_json_string(out, std::string_view(s.data(), s.size()));
      return;
    }
    case J::value_t::binary:
      out += "null";  // never produced by the reader
      return;
    case J::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        append_sorted_json(out, e);
      }
      out += ']';
      return;
    }
    case J::value_t::object: {
      using Item = std::pair<std::string_view, const J*>;
      std::vector<Item> items;
      items.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) {
        const auto& k = it.key();
        items.emplace_back(std::string_view(k.data(), k.size()), &it.value());
      }
      // string_view compares as unsigned bytes, a prefix first.
      std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.first < b.first; });
      out += '{';
      bool first = true;
      for (const auto& [k, child] : items) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, k);
        out += ':';
        append_sorted_json(out, *child);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace vault::encoding
