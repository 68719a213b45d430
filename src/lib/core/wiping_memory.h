// Zeroing allocators for the transport libraries. libcurl holds request
// headers (the session token among them) and transfer buffers, OpenSSL its
// record buffers with the plaintext of every request and reply; both hand
// that memory back to the heap through the functions installed here, which
// overwrite each block with zeros first.
#pragma once

namespace morv {

// Installs the zeroing allocators into OpenSSL (CRYPTO_set_mem_functions) at
// once, and has libcurl take its own when it starts (start_curl below). Call
// once at start-up, before anything else uses either library: a library that
// already allocated keeps its own functions. Returns true when OpenSSL took
// them and libcurl had not started yet.
bool install_wiping_allocators();

// Starts libcurl (and through it the TLS library) once, on its first use:
// with the zeroing allocators when they were installed, else with its own.
// Every caller of libcurl calls this first. Waking the TLS library costs
// memory and time nothing needs before the first request. Returns false when
// libcurl could not start.
bool start_curl();

}  // namespace morv
