// Start-up rules that need no window: the web engine's environment and the
// per-user application data directory.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "lib/core/result.h"
#include "lib/core/web_engine_environment.h"

namespace morv::startup {

// Has the heap serve blocks of up to 4 MiB (a long command argument or
// result) and keep up to 8 MiB of free memory at its top, instead of mapping
// each large block fresh and handing freed memory straight back to the
// system: every fresh page costs a fault when first written, which made
// copying a 1 MB argument cost more than the rest of its trip. Setting them
// turns the allocator's own adjustment off, which otherwise handed the
// blocks of a 1 MB argument back on every call. Larger blocks (a ledger of
// megabytes, a provider blob) are still mapped and go back to the system
// when freed, so what they took is not kept after them; the password
// stretching maps its own memory.
// Call first.
void keep_large_blocks_in_the_heap();

// Hands every free page the heaps keep (each thread's too) back to the
// system: for the end of a burst of blocks under the mapping size, such as
// the slices of a large cost-basis load, whose memory would otherwise stay
// with the process.
void hand_back_free_memory();

// Has a write past the file-size limit (RLIMIT_FSIZE) fail with EFBIG like
// any other refused write, instead of ending the process with SIGXFSZ in the
// middle of a save: the writers then report it, keep the old file and remove
// their temporary. Call before any thread starts (child processes inherit it).
void refuse_oversized_writes_with_an_error();

// Defines each of kWebEngineEnvironment when not defined at all; a defined
// value (empty or "0" included) is left alone. Fails with the fatal message
// when defining one fails.
Result<void> prepare_web_engine_environment();

// Lookups the data directory depends on; replaceable in tests.
struct PathEnvironment {
  std::function<std::optional<std::string>(const char*)> getenv;
  std::function<std::optional<std::string>()> home_from_passwd;
  static PathEnvironment process();
};

struct DataDir {
  std::filesystem::path path;  // empty on failure
  std::string error;           // the path error when path is empty
};

// The XDG data home (XDG_DATA_HOME when absolute, else <home>/.local/share)
// joined with the application identifier.
DataDir resolve_data_dir(const PathEnvironment& env, std::string_view identifier);

// Creates the directory with its parents; a failure is ignored (later file
// operations report their own errors).
void create_data_dir(const std::filesystem::path& dir);

}  // namespace morv::startup
