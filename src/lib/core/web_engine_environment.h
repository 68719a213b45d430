// The web engine's settings the program gives itself at start, before the
// engine reads them; the start-up benchmark's bare window takes the same.
#pragma once

#include <utility>

namespace morv::startup {

// In the order they are defined, each with the value it is given when not
// defined at all.
//
// JSC_useFTLJIT=false keeps the script engine's top compiler tier out of the
// web process. A cost-basis ledger load of 100,000 entries runs the reader's
// per-entry code often enough to reach that tier, and its first use costs the
// process some 3.5 MiB (the compiler's own code read in, which stays, and its
// threads); without it the same load takes as long (about 1.5 s either way,
// run side by side), and the other window benchmarks stay within their spread.
inline constexpr std::pair<const char*, const char*> kWebEngineEnvironment[] = {
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
    {"JSC_useFTLJIT", "false"},
};

}  // namespace morv::startup
