// The record reader's machinery, for the files that declare records: each
// feature lists its records' fields in declaration order with MORV_RECORD
// and instantiates the reader for them with MORV_DEFINE_RECORD, in a source
// file of its own folder. Only such files include this header.
#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/core/records.h"

namespace morv::record_reader {

using json_strict::Json;
using json_strict::Ref;

// "invalid type: {found}, expected {wanted}" (only the kind of what was found).
Failed invalid_type(const Ref& found, std::string_view wanted);

// A field `by_name` is defaulted and read from the object form only: the
// array form neither holds nor counts it.
enum class Presence { required, defaulted, by_name };

template <class T>
struct Field {
  std::string_view name;
  Presence presence;
  Result<void> (*read)(const Ref&, T&);
  bool secret;  // read into a wiping buffer: a password
};

template <class>
struct member_of;
template <class C, class V>
struct member_of<V C::*> {
  using type = C;
};

template <auto M>
Result<void> read_member(const Ref& in, typename member_of<decltype(M)>::type& obj) {
  return read_value(in, obj.*M);
}

template <auto M>
constexpr bool is_secret_member() {
  using C = typename member_of<decltype(M)>::type;
  return std::is_same_v<std::remove_cvref_t<decltype(std::declval<C&>().*M)>, vault::SecretBytes>;
}

template <auto M>
constexpr Field<typename member_of<decltype(M)>::type> req(std::string_view name) {
  return {name, Presence::required, &read_member<M>, is_secret_member<M>()};
}
template <auto M>
constexpr Field<typename member_of<decltype(M)>::type> def(std::string_view name) {
  return {name, Presence::defaulted, &read_member<M>, is_secret_member<M>()};
}
template <auto M>
constexpr Field<typename member_of<decltype(M)>::type> by_name(std::string_view name) {
  return {name, Presence::by_name, &read_member<M>, is_secret_member<M>()};
}

template <class T>
struct RecordInfo;

#define MORV_RECORD_INFO(T, word_, name_, ...)                             \
  template <>                                                              \
  struct record_reader::RecordInfo<T> {                                    \
    static constexpr std::string_view word = word_;                        \
    static constexpr std::string_view name = name_;                        \
    static std::span<const ::morv::record_reader::Field<T>> fields() {     \
      static const ::morv::record_reader::Field<T> list[] = {__VA_ARGS__}; \
      return list;                                                         \
    }                                                                      \
  };
#define MORV_RECORD(T, ...) MORV_RECORD_INFO(T, "struct", #T, __VA_ARGS__)

#define MORV_REQ(T, f) ::morv::record_reader::req<&T::f>(#f)
#define MORV_DEF(T, f) ::morv::record_reader::def<&T::f>(#f)
#define MORV_BY_NAME(T, f) ::morv::record_reader::by_name<&T::f>(#f)

// The fields the array form holds, in declaration order.
template <class T>
const std::vector<const Field<T>*>& positional_fields() {
  static const std::vector<const Field<T>*> list = [] {
    std::vector<const Field<T>*> out;
    for (const Field<T>& f : RecordInfo<T>::fields())
      if (f.presence != Presence::by_name) out.push_back(&f);
    return out;
  }();
  return list;
}

template <class T>
std::string length_description() {
  const std::size_t n = positional_fields<T>().size();
  return std::string(RecordInfo<T>::word) + " " + std::string(RecordInfo<T>::name) + " with " + std::to_string(n) +
         (n == 1 ? " element" : " elements");
}

template <class T>
Result<void> read_object(const Ref& in, T& out) {
  const auto fields = RecordInfo<T>::fields();
  const Json& obj = in.shape();
  // Members that are not a field of this record are skipped unread; the
  // others are examined in byte order of their names.
  std::vector<std::pair<std::string_view, const Field<T>*>> named;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string_view name(it.key().data(), it.key().size());
    const auto f = std::find_if(fields.begin(), fields.end(), [&](const Field<T>& x) { return x.name == name; });
    if (f != fields.end()) named.emplace_back(name, &*f);
  }
  std::sort(named.begin(), named.end());

  std::vector<bool> given(fields.size(), false);
  for (const auto& [name, f] : named) {
    if (in.repeated(name)) return fail("duplicate field `" + std::string(name) + "`");
    if (auto read = f->read(in.member(name), out); !read) return read;
    given[static_cast<std::size_t>(f - fields.data())] = true;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!given[i] && fields[i].presence == Presence::required)
      return fail("missing field `" + std::string(fields[i].name) + "`");
  }
  return ok();
}

namespace detail {
// The fields are the array's elements from index `first` on; lengths in the
// refusals count those elements only. `surplus` names what a longer array
// was expected to hold.
template <class T>
Result<void> read_elements(const Ref& in, T& out, std::size_t first, std::string_view surplus) {
  const auto& fields = positional_fields<T>();
  const std::size_t len = in.shape().size() - first;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i < len) {
      if (auto read = fields[i]->read(in.element(first + i), out); !read) return read;
    } else if (fields[i]->presence == Presence::required) {
      return fail("invalid length " + std::to_string(i) + ", expected " + length_description<T>());
    }
  }
  if (len > fields.size()) return fail("invalid length " + std::to_string(len) + ", expected " + std::string(surplus));
  return ok();
}
}  // namespace detail

// A record as an array of its fields in declaration order.
template <class T>
Result<void> read_array(const Ref& in, T& out) {
  return detail::read_elements(in, out, 0, "fewer elements in array");
}

// A kind of a tagged record as an array: the tag, then the kind's fields in
// declaration order. A longer array is refused by the kind's own length
// ("3 elements in sequence"), counting the elements after the tag.
template <class T>
Result<void> read_tagged_array(const Ref& in, T& out) {
  const std::size_t n = positional_fields<T>().size();
  return detail::read_elements(in, out, 1, std::to_string(n) + (n == 1 ? " element" : " elements") + " in sequence");
}

// A record with a password among its fields never shows what it found
// anywhere inside it: not a secret typed into the wrong field, nor the whole
// record sent as one string.
template <class T>
bool holds_secret() {
  const auto fields = RecordInfo<T>::fields();
  return std::any_of(fields.begin(), fields.end(), [](const Field<T>& f) { return f.secret; });
}

}  // namespace morv::record_reader

namespace morv {

template <class T>
Result<void> read_record(const json_strict::Ref& given, T& out) {
  const json_strict::Ref in = record_reader::holds_secret<T>() ? given.quieted() : given;
  const json_strict::Json& v = in.shape();
  if (v.is_object()) return record_reader::read_object(in, out);
  if (v.is_array()) return record_reader::read_array(in, out);
  return record_reader::invalid_type(in, record_description<T>());
}

template <class T>
Result<void> read_record_list(const json_strict::Ref& in, std::vector<T>& out) {
  const json_strict::Json& v = in.shape();
  if (!v.is_array()) return record_reader::invalid_type(in, "a sequence");
  out.clear();
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    T item{};
    if (auto read = read_record(in.element(i), item); !read) return read;
    out.push_back(std::move(item));
  }
  return ok();
}

template <class T>
std::string record_description() {
  return "struct " + std::string(record_reader::RecordInfo<T>::name);
}

template <class T>
std::size_t record_field_count() {
  return record_reader::positional_fields<T>().size();
}

// Instantiates the reader for record T (in the file that lists T's fields).
#define MORV_DEFINE_RECORD(T)                                                          \
  template Result<void> read_record<T>(const json_strict::Ref&, T&);                   \
  template Result<void> read_record_list<T>(const json_strict::Ref&, std::vector<T>&); \
  template std::string record_description<T>();                                        \
  template std::size_t record_field_count<T>();

}  // namespace morv
