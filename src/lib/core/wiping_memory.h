// Zeroing allocators for the transport libraries. libcurl holds request
// headers (the session token among them) and transfer buffers, OpenSSL its
// record buffers with the plaintext of every request and reply; both hand
// that memory back to the heap through the functions installed here, which
// overwrite each block with zeros first.
#pragma once

namespace morv {

// Installs the zeroing allocators into libcurl (curl_global_init_mem) and
// OpenSSL (CRYPTO_set_mem_functions). Call once at start-up, before anything
// else uses either library: a library that already allocated keeps its own
// functions. Returns true when both took them.
bool install_wiping_allocators();

}  // namespace morv
