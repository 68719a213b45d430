// The result writer's machinery, for the files that declare records: each
// feature lists the members of its result records with MORV_RESULT, in the
// order they are written, and instantiates the writer for them with
// MORV_DEFINE_RESULT, in the source file of its own folder that lists its
// request records (records.cpp). Only such files include this header.
//
// A member's name is its JSON name. MORV_OUT writes the member always (an
// empty optional as null); MORV_OPT writes an optional member only when it
// holds a value. tools/check_commands.mjs reads these lists and the members'
// types against the interface's result types, as it reads the request
// records against its request types.
#pragma once

#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/core/records.h"

namespace morv::record_writer {

using OJson = nlohmann::ordered_json;

template <class T>
struct Member {
  std::string_view name;
  void (*write)(const T&, std::string_view, OJson&);
};

template <class>
struct owner_of;
template <class C, class V>
struct owner_of<V C::*> {
  using type = C;
};

inline OJson value_of(const std::string& v) { return v; }
inline OJson value_of(bool v) { return v; }
template <std::integral I>
requires(!std::same_as<I, bool>) OJson value_of(I v) { return v; }
template <class V>
OJson value_of(const std::optional<V>& v) {
  return v ? value_of(*v) : OJson(nullptr);
}

template <auto M>
void write_always(const typename owner_of<decltype(M)>::type& obj, std::string_view name, OJson& out) {
  out[std::string(name)] = value_of(obj.*M);
}

template <auto M>
void write_when_set(const typename owner_of<decltype(M)>::type& obj, std::string_view name, OJson& out) {
  if (const auto& v = obj.*M) out[std::string(name)] = value_of(*v);
}

template <auto M>
constexpr Member<typename owner_of<decltype(M)>::type> always(std::string_view name) {
  return {name, &write_always<M>};
}
template <auto M>
constexpr Member<typename owner_of<decltype(M)>::type> when_set(std::string_view name) {
  return {name, &write_when_set<M>};
}

template <class T>
struct ResultInfo;

#define MORV_RESULT(T, ...)                                                 \
  template <>                                                               \
  struct record_writer::ResultInfo<T> {                                     \
    static std::span<const ::morv::record_writer::Member<T>> members() {    \
      static const ::morv::record_writer::Member<T> list[] = {__VA_ARGS__}; \
      return list;                                                          \
    }                                                                       \
  };
#define MORV_OUT(T, f) ::morv::record_writer::always<&T::f>(#f)
#define MORV_OPT(T, f) ::morv::record_writer::when_set<&T::f>(#f)

}  // namespace morv::record_writer

namespace morv {

template <class T>
nlohmann::ordered_json write_record(const T& record) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& m : record_writer::ResultInfo<T>::members()) m.write(record, m.name, out);
  return out;
}

// Instantiates the writer for result record T (in the file that lists T's members).
#define MORV_DEFINE_RESULT(T) template nlohmann::ordered_json write_record<T>(const T&);

}  // namespace morv
