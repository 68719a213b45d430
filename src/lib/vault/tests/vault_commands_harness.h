// The vault and account command tests' view of the wallet: the shared command
// harness, with the phrase and key their cases use.
#pragma once

#include <string_view>

#include "support/command_harness.h"

namespace vault_commands_test {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using morv::test::Answer;
using morv::test::read_text;
using morv::test::TempRoot;
using morv::test::write_text;
using Instance = morv::test::CommandRunner;

inline constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
inline constexpr std::string_view kKeyHex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

}  // namespace vault_commands_test
