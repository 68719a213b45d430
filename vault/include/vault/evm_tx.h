// The unsigned EIP-1559 (type 2) transaction handed to the vault for signing,
// and the signed result. Every transaction is signed with an empty access list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vault/evm.h"

namespace vault::evm {

// Quantities are unsigned 64-bit: a value above 2^64 - 1 wei cannot be
// expressed, and callers refuse such a request before signing.
struct Eip1559Tx {
  std::uint64_t chain_id = 0;  // 1 Ethereum, 137 Polygon; any value is signed
  std::uint64_t nonce = 0;
  std::uint64_t max_priority_fee_per_gas = 0;  // wei
  std::uint64_t max_fee_per_gas = 0;           // wei
  std::uint64_t gas_limit = 0;
  std::optional<EthAddressBytes> to;  // none: contract creation
  std::uint64_t value = 0;            // wei
  std::vector<std::uint8_t> data;     // call data or init code, may be empty
};

// A signed transaction: "0x" + lower-case hex of the envelope (0x02 || RLP
// list), ready for eth_sendRawTransaction, and "0x" + the 64 lower-case hex
// digits of its Keccak-256.
struct SignedEthTx {
  std::string raw;
  std::string hash;
};

}  // namespace vault::evm
