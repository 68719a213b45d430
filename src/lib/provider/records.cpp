/*
 * Connects the provider commands' structs to the shared record reader and writer. Each request
 * struct is described by a field list and then defined from it, and the two result structs follow
 * the same pattern on the writing side. The challenges also get read_value overloads, because they
 * are nested inside the prove and retrieve requests.
 */
#include "lib/provider/records.h"

#include "lib/core/record_reader.h"
#include "lib/core/record_writer.h"
#include "provider/blobs.h"

namespace morv {

// MORV_REQ marks a field the request must carry and MORV_DEF one that may be left out. The choice
// is made here and not by the struct's initialisers: start_byte starts at 0 yet is required. The
// same name can differ between records, as proof_id is optional in Challenge and required in
// RetrievalChallenge.
MORV_RECORD(ProviderListReq, MORV_REQ(ProviderListReq, blob_dir))
MORV_RECORD(ProviderStoreReq, MORV_REQ(ProviderStoreReq, blob_dir), MORV_REQ(ProviderStoreReq, cid),
            MORV_REQ(ProviderStoreReq, data_b64))
MORV_RECORD(ProviderAuditReq, MORV_REQ(ProviderAuditReq, blob_dir), MORV_REQ(ProviderAuditReq, cid),
            MORV_REQ(ProviderAuditReq, offset), MORV_REQ(ProviderAuditReq, len))
MORV_RECORD(Challenge, MORV_REQ(Challenge, verdict_id), MORV_REQ(Challenge, contract_id),
            MORV_REQ(Challenge, provider_id), MORV_REQ(Challenge, cid), MORV_REQ(Challenge, replica_id),
            MORV_REQ(Challenge, archive_class), MORV_REQ(Challenge, proof_family), MORV_REQ(Challenge, worldview_id),
            MORV_REQ(Challenge, challenge_nonce), MORV_DEF(Challenge, proof_id), MORV_DEF(Challenge, reason_tag),
            MORV_DEF(Challenge, primitive), MORV_DEF(Challenge, epoch), MORV_DEF(Challenge, proof_size_bytes),
            MORV_DEF(Challenge, leaf_index))
MORV_RECORD(RetrievalChallenge, MORV_REQ(RetrievalChallenge, verdict_id), MORV_REQ(RetrievalChallenge, challenge_id),
            MORV_REQ(RetrievalChallenge, session_id), MORV_REQ(RetrievalChallenge, receipt_id),
            MORV_REQ(RetrievalChallenge, response_id), MORV_REQ(RetrievalChallenge, contract_id),
            MORV_REQ(RetrievalChallenge, cid), MORV_REQ(RetrievalChallenge, provider_id),
            MORV_REQ(RetrievalChallenge, replica_id), MORV_REQ(RetrievalChallenge, worldview_id),
            MORV_REQ(RetrievalChallenge, nonce), MORV_REQ(RetrievalChallenge, random_seed_hash),
            MORV_REQ(RetrievalChallenge, start_byte), MORV_REQ(RetrievalChallenge, end_byte),
            MORV_REQ(RetrievalChallenge, opened_height), MORV_REQ(RetrievalChallenge, served_height),
            MORV_REQ(RetrievalChallenge, proof_id), MORV_DEF(RetrievalChallenge, reason_tag),
            MORV_DEF(RetrievalChallenge, primitive))
MORV_RECORD(ProviderProveReq, MORV_REQ(ProviderProveReq, blob_dir), MORV_REQ(ProviderProveReq, challenge))
MORV_RECORD(ProviderRetrieveReq, MORV_REQ(ProviderRetrieveReq, blob_dir), MORV_REQ(ProviderRetrieveReq, challenge))
Result<void> read_value(const json_strict::Ref& in, Challenge& out) { return read_record(in, out); }
// Forwards to read_record, so a nested challenge follows its own field list above.
Result<void> read_value(const json_strict::Ref& in, RetrievalChallenge& out) { return read_record(in, out); }

// Names the same seven records as the field lists above; a new request struct needs an entry in
// both places.
MORV_DEFINE_RECORD(ProviderListReq)
MORV_DEFINE_RECORD(ProviderStoreReq)
MORV_DEFINE_RECORD(ProviderAuditReq)
MORV_DEFINE_RECORD(Challenge)
MORV_DEFINE_RECORD(RetrievalChallenge)
MORV_DEFINE_RECORD(ProviderProveReq)
MORV_DEFINE_RECORD(ProviderRetrieveReq)

MORV_RESULT(provider::HeldBlob, MORV_OUT(provider::HeldBlob, cid), MORV_OUT(provider::HeldBlob, size))
MORV_RESULT(OnboardMaterial, MORV_OUT(OnboardMaterial, provider_id), MORV_OUT(OnboardMaterial, pubkey),
            MORV_OUT(OnboardMaterial, sig), MORV_OUT(OnboardMaterial, ts))
MORV_DEFINE_RESULT(provider::HeldBlob)
MORV_DEFINE_RESULT(OnboardMaterial)

}  // namespace morv
