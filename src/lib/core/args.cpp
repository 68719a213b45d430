#include "lib/core/args.h"

#include <algorithm>

namespace morv {

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

Result<void> read_args(std::string_view command, std::span<const ArgSpec> specs, const json_strict::Document* doc,
                       Args& out, std::string_view unusable, json_strict::Carried* carried) {
  out.values.clear();
  out.values.reserve(specs.size());
  const bool usable = doc != nullptr && doc->value.is_object();
  for (const ArgSpec& spec : specs) {
    if (!usable) return fail(invalid_args_text(spec.key, command, unusable));
    const std::string key(spec.key);
    json_strict::Ref root(doc->value, doc->duplicates, {}, false, carried);
    const auto it = doc->value.find(spec.key);
    ArgValue value;
    if (it == doc->value.end()) {
      if (!spec.optional) return fail(invalid_args_text(spec.key, command, missing_key_reason(command, spec.key)));
      spec.absent(value);
    } else if (root.repeated(key)) {
      // Two values for one argument: which one the page meant is unknown.
      return fail(invalid_args_text(spec.key, command, "duplicate field `" + key + "`"));
    } else {
      const json_strict::Ref at = root.member(key);
      // A key the table reads twice finds its whole value the second time
      // too: a plain string read would otherwise take its text away.
      if (std::count_if(specs.begin(), specs.end(), [&](const ArgSpec& s) { return s.key == spec.key; }) > 1)
        (void)at.value();
      if (auto read = spec.read(at, value); !read) return fail(invalid_args_text(spec.key, command, read.error()));
    }
    out.values.push_back(std::move(value));
  }
  return ok();
}

}  // namespace morv
