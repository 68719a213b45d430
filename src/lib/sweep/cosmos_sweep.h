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

// Largest gas limit a leg may ask for.
inline constexpr std::uint64_t kSweepGasLimitMax = 3'000'000;

// The body of emergency_sweep {legs}: the array of SweepLegResult
// (records.h), one per leg in order, or the command-level refusal (view-only
// device, locked vault, no or an unusable safe address).
CommandResult emergency_sweep(CommandContext& ctx, Args& args);

}  // namespace morv
