// The answers to storage and retrieval challenges over held blobs: each check
// in its order, one streaming pass over the blob, and the result record as a
// generic JSON value (members in byte order of their keys).
#pragma once

#include <filesystem>

#include "lib/core/command_result.h"
#include "lib/core/records.h"
#include "lib/provider/records.h"
#include "provider/merkle.h"

namespace morv {

// The StorageProofRequest answering `challenge` from the blobs of `blob_dir`,
// or the first failed check's text.
CommandResult storage_proof(const std::filesystem::path& blob_dir, const Challenge& challenge,
                            const provider::TreeOptions& tree = {});

// The RetrievalProof answering `challenge` from the blobs of `blob_dir`, or
// the first failed check's text.
CommandResult retrieval_proof(const std::filesystem::path& blob_dir, const RetrievalChallenge& challenge,
                              const provider::TreeOptions& tree = {});

}  // namespace morv
