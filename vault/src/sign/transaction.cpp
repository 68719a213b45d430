// The signed envelope: TxBody, AuthInfo and SignDoc, the direct-mode
// signature, and the two entry points of the signer.
#include "cosmos/crypto/secp256k1/keys.pb.h"
#include "cosmos/tx/v1beta1/tx.pb.h"
#include "sign/assembly.h"

namespace vault::cosmos {
namespace {

// A node picks the decoder of the public key by this text, so it must be the exact message name
// with its leading slash.
constexpr std::string_view kSecp256k1PubKey = "/cosmos.crypto.secp256k1.PubKey";
constexpr std::size_t kMaxChainIdLength = 50;

// Refusals made in this file share this one kind, so a caller cannot tell from it which field was
// at fault.
Failure<VaultError> tx_build() { return fail(VaultError(VaultError::Kind::TxBuild)); }

// The steps both entry points begin with, in order: the signer's address
// under the chain's prefix, its messages, the fee coin's denomination.
VaultResult<std::vector<::morv::wire::Any>> prepare(const AccountId& signer_id, const Intent& intent,
                                                    std::string_view prefix, std::string_view fee_denom,
                                                    std::uint64_t now_unix_ns) {
  // This error passes through unchanged, which is how AddressEncoding reaches the caller ahead of
  // any refused field. The address is also needed by build_messages.
  VaultResult<std::string> address = address_from_id_bytes(signer_id, prefix);
  if (!address) return fail(address.error());
  VaultResult<std::vector<::morv::wire::Any>> messages = build_messages(intent, *address, now_unix_ns);
  if (!messages) return fail(messages.error());
  if (!valid_denom(fee_denom)) return tx_build();
  return messages;
}

template <class Message>
bool serialize(const Message& m, std::string& out) {
  return m.SerializeToString(&out);
}

}  // namespace

bool valid_chain_id(std::string_view chain_id) noexcept {
  if (chain_id.empty() || chain_id.size() > kMaxChainIdLength) return false;
  for (char c : chain_id) {
    // Ranges are spelled out because the standard character tests depend on the locale.
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

VaultResult<TxBytes> assemble_and_sign(const SigningKey& key, std::vector<::morv::wire::Any> messages, const Fee& fee,
                                       std::string_view chain_id, std::uint64_t account_number, std::uint64_t sequence,
                                       std::string_view memo) {
  ::cosmos::tx::v1beta1::TxBody body;
  body.mutable_messages()->Reserve(static_cast<int>(messages.size()));
  // The vector is owned by this call, so its messages can be moved out. Their order becomes part
  // of the signed bytes.
  for (::morv::wire::Any& m : messages) *body.add_messages() = std::move(m);
  body.set_memo(std::string(memo));

  ::cosmos::tx::v1beta1::AuthInfo auth;
  ::cosmos::tx::v1beta1::SignerInfo& signer = *auth.add_signer_infos();
  ::cosmos::crypto::secp256k1::PubKey public_key;
  const CompressedPublicKey point = key.public_key();
  public_key.set_key(point.data(), point.size());
  signer.mutable_public_key()->set_type_url(std::string(kSecp256k1PubKey));
  // An Any pairs a type name with encoded bytes, so the key is encoded on its own and must match
  // the type_url set above.
  if (!serialize(public_key, *signer.mutable_public_key()->mutable_value())) return tx_build();
  // Tells the node to verify the signature over the SignDoc built below; naming another mode would
  // make it check different bytes.
  signer.mutable_mode_info()->mutable_single()->set_mode(::cosmos::tx::signing::v1beta1::SIGN_MODE_DIRECT);
  signer.set_sequence(sequence);
  ::cosmos::tx::v1beta1::Fee& f = *auth.mutable_fee();
  ::cosmos::base::v1beta1::Coin& coin = *f.add_amount();
  coin.set_denom(std::string(fee.denom));
  // Coin amounts travel as decimal text, 500 as "500". The coin is added for a zero amount too, so
  // a simulation carries one with "0".
  coin.set_amount(encoding::decimal(fee.amount));
  f.set_gas_limit(fee.gas_limit);
  f.set_granter(fee.granter);

  // Checked here because both entry points pass through, and before anything is signed. A refused
  // message, fee denomination or granter has returned earlier.
  if (!valid_chain_id(chain_id)) return tx_build();

  // Encoded once: the signed document and the broadcast envelope carry the
  // same bytes.
  ::cosmos::tx::v1beta1::TxRaw raw;
  if (!serialize(body, *raw.mutable_body_bytes()) || !serialize(auth, *raw.mutable_auth_info_bytes())) {
    return tx_build();
  }
  ::cosmos::tx::v1beta1::SignDoc doc;
  doc.set_body_bytes(raw.body_bytes());
  doc.set_auth_info_bytes(raw.auth_info_bytes());
  doc.set_chain_id(std::string(chain_id));
  // Account number and chain id are signed but not sent in TxRaw. The node supplies its own
  // values, so a wrong one here still yields bytes, but their signature does not verify.
  doc.set_account_number(account_number);
  std::string doc_bytes;
  if (!serialize(doc, doc_bytes)) return tx_build();

  // RFC 6979 nonce, low S, r || s.
  std::optional<EcdsaSignature> sig = key.sign_digest(sha256(bytes_of(doc_bytes)));
  if (!sig) return tx_build();
  // One signature for the one SignerInfo above; nodes pair the two lists by position.
  raw.add_signatures(sig->compact.data(), sig->compact.size());

  // The buffer must have the exact encoded size, since all of it is returned as the transaction.
  TxBytes out(raw.ByteSizeLong());
  if (!raw.SerializeToArray(out.data(), static_cast<int>(out.size()))) return tx_build();
  return out;
}

VaultResult<TxBytes> sign_transaction(const SigningKey& key, const AccountId& signer_id, const Intent& intent,
                                      std::string_view prefix, const ChainParams& params, std::uint64_t now_unix_ns) {
  VaultResult<std::vector<::morv::wire::Any>> messages =
      prepare(signer_id, intent, prefix, params.fee_denom, now_unix_ns);
  if (!messages) return fail(messages.error());
  Fee fee{params.fee_denom, params.fee_amount, params.gas_limit, {}};
  if (params.fee_granter && !params.fee_granter->empty()) {
    std::optional<std::string> granter = checked_address(*params.fee_granter);
    if (!granter) return tx_build();
    // The canonical form is what gets signed: a granter given in upper case enters the fee in
    // lower case.
    fee.granter = std::move(*granter);
  }
  return assemble_and_sign(key, std::move(*messages), fee, params.chain_id, params.account_number, params.sequence,
                           params.memo);
}

VaultResult<TxBytes> sign_for_simulation(const SigningKey& key, const AccountId& signer_id, const Intent& intent,
                                         std::string_view prefix, const SimParams& params, std::uint64_t now_unix_ns) {
  VaultResult<std::vector<::morv::wire::Any>> messages =
      prepare(signer_id, intent, prefix, params.fee_denom, now_unix_ns);
  if (!messages) return fail(messages.error());
  // Amount and gas limit are 0, yet the transaction still gets a real signature from the account's
  // key through the same path as a broadcast one.
  const Fee fee{params.fee_denom, 0, 0, {}};
  return assemble_and_sign(key, std::move(*messages), fee, params.chain_id, params.account_number, params.sequence, {});
}

}  // namespace vault::cosmos
