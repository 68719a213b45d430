# Turns the BIP-39 English word list into a C++ source file, refusing any list
# whose SHA-256 is not the published one.
#   cmake -DWORDLIST=<english.txt> -DEXPECTED_SHA256=<hex> -DOUTPUT=<file.cpp> -P bip39_wordlist.cmake
if(NOT EXISTS "${WORDLIST}")
  message(FATAL_ERROR "BIP-39 word list not found at ${WORDLIST} (Debian package python3-mnemonic)")
endif()
file(SHA256 "${WORDLIST}" actual)
if(NOT actual STREQUAL EXPECTED_SHA256)
  message(FATAL_ERROR "BIP-39 word list ${WORDLIST} has SHA-256 ${actual}, expected ${EXPECTED_SHA256}")
endif()
file(STRINGS "${WORDLIST}" words)
list(LENGTH words count)
if(NOT count EQUAL 2048)
  message(FATAL_ERROR "BIP-39 word list ${WORDLIST} has ${count} words, expected 2048")
endif()
set(body "")
foreach(w IN LISTS words)
  if(NOT w MATCHES "^[a-z]+$")
    message(FATAL_ERROR "BIP-39 word list ${WORDLIST} holds an unexpected entry '${w}'")
  endif()
  string(APPEND body "    \"${w}\",\n")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated from the BIP-39 English word list (SHA-256 ${EXPECTED_SHA256}). Do not edit.
#include \"vault/bip39.h\"

namespace vault::bip39 {

const std::array<std::string_view, 2048>& english_words() noexcept {
  static constexpr std::array<std::string_view, 2048> kWords = {
${body}  };
  return kWords;
}

}  // namespace vault::bip39
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
