// Environment variables set for one test and put back as they were after it.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace morv::test {

struct EnvGuard {
  std::map<std::string, std::optional<std::string>> saved;
  // Sets `n` to `v`, or removes it when `v` is null.
  void set(const char* n, const char* v) {
    if (!saved.count(n)) {
      const char* old = std::getenv(n);
      saved[n] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (v)
      ::setenv(n, v, 1);
    else
      ::unsetenv(n);
  }
  ~EnvGuard() {
    for (auto& [n, v] : saved) {
      if (v)
        ::setenv(n.c_str(), v->c_str(), 1);
      else
        ::unsetenv(n.c_str());
    }
  }
};

}  // namespace morv::test
