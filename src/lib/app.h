#pragma once

namespace wallet_native_lib {

// Prepares the web engine's environment, assembles the application and runs
// the event loop on the calling thread. Returns only if the loop returns.
int run();

}  // namespace wallet_native_lib
