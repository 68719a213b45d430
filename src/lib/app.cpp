#include "lib/app.h"

namespace wallet_native_lib {
int run() { return 0; }
}  // namespace wallet_native_lib
