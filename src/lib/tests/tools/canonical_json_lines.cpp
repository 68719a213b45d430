// Test-only program: reads one JSON text per line on stdin with the command
// argument reader, and for each writes four lines: the stable canonical text,
// the legacy locale text, and their two roots; or one line "!" followed by
// the reader's reason when the text is refused. The interface's encoder is
// compared against this output byte for byte (ui/tests/native).
#include <iostream>
#include <string>

#include "lib/core/json_strict.h"
#include "vault/canonical_json.h"

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  std::string out;
  while (std::getline(std::cin, line)) {
    std::string error;
    auto doc = morv::json_strict::parse(line, &error);
    if (!doc) {
      out += "!" + error + "\n";
      continue;
    }
    using namespace vault::canonical_json;
    const std::string stable = stable_value_json(doc->value);
    const std::string legacy = legacy_locale_value_json(doc->value);
    out += stable + "\n" + legacy + "\n" + text_root(stable) + "\n" + text_root(legacy) + "\n";
  }
  std::cout << out;
  return std::cout.good() ? 0 : 1;
}
