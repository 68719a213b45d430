#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace morv {

// What a native command hands back to the interface: its JSON result when
// ok, otherwise the one error text the interface shows.
struct CommandResult {
  bool ok = false;
  nlohmann::ordered_json value;
  std::string error;

  static CommandResult success(nlohmann::ordered_json v) { return {true, std::move(v), {}}; }
  static CommandResult failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

}  // namespace morv
