// Test-only program: reads one intent per line on stdin as
// "bond|lp <TAB> liquid address <TAB> intent JSON" and writes one line for
// each: "ok" when the native check accepts the intent for that address,
// else the text of the check that failed. The interface's intent builders
// are run through it (ui/tests/native).
#include <iostream>
#include <string>
#include <variant>

#include "lib/core/json_strict.h"
#include "lib/liquid/intent.h"

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  std::string out;
  while (std::getline(std::cin, line)) {
    const auto tab1 = line.find('\t');
    const auto tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) {
      out += "!malformed line\n";
      continue;
    }
    const std::string kind = line.substr(0, tab1);
    const std::string address = line.substr(tab1 + 1, tab2 - tab1 - 1);
    std::string error;
    auto doc = morv::json_strict::parse(line.substr(tab2 + 1), &error);
    if (!doc) {
      out += "!" + error + "\n";
      continue;
    }
    const auto check = kind == "lp" ? morv::liquid::validate_liquid_lp_intent(doc->value, address)
                                    : morv::liquid::validate_liquid_bond_intent(doc->value, address);
    if (!check)
      out += check.error() + "\n";
    else
      out += "ok\n";
  }
  std::cout << out;
  return std::cout.good() ? 0 : 1;
}
