/*
 * Hands control to run() and exits with the value it returns.
 */
#include "lib/app.h"

int main() { return wallet_native_lib::run(); }
