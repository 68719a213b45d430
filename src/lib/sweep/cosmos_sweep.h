// The emergency sweep on Cosmos chains: one bank send per leg, from the
// active account to the stored safe account written with the leg's prefix,
// signed in the vault and broadcast leg after leg. A failing leg is recorded
// and the next one is tried.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/core/commands.h"

namespace morv {

// What became of one leg.
struct SweepLegResult {
  std::string prefix;
  std::string denom;
  std::string to;  // "" when it could not be derived
  bool ok = false;  // accepted with code 0 and a hash
  std::optional<std::string> txhash;  // the node's hash when not empty
  std::optional<std::uint32_t> code;  // none without a broadcast result
  bool pending = false;
  std::optional<std::string> error;  // the failure, or the raw log of a non-zero code
};

// The members in declaration order; none as null.
nlohmann::ordered_json to_json(const SweepLegResult& r);

// Largest gas limit a leg may ask for.
inline constexpr std::uint64_t kSweepGasLimitMax = 3'000'000;

// The body of emergency_sweep {legs}: the array of SweepLegResult, one per
// leg in order, or the command-level refusal (view-only device, locked
// vault, no or an unusable safe address).
CommandResult emergency_sweep(CommandContext& ctx, Args& args);

}  // namespace morv
