// The state behind one silver claim's card: the gold-vault check, the preview
// and confirm of provisioning and of the silver-to-gold flips, and the result
// of the last one.
import { useState } from 'preact/hooks';
import { errorText } from '../chains/errors';
import { shortenMiddle } from '../chains/format';
import { inNativeShell } from '../native/ipc';
import { useWaitBound } from '../pageshell/useWaitBound';
import {
  GOLD_HOST_ASSETS,
  PREVIEW_UNREADABLE,
  requestPoolProvisioning,
  requestSilverToGoldFlip,
  requestZephGoldVaultFlip,
} from '../services/vaults';
import { formatDenomAmount, symbolOfDenom, type SilverClaim } from './claims';
import type { ResultLine } from '../dialogs/signing';
import { useEthOwner } from './useEthOwner';
import { useEthProvisioning } from './useEthProvisioning';
import { useHostAccountRead } from './useHostAccount';
import { useZephStatus } from './useZephStatus';

export type Stage = 'idle' | 'preview-provision' | 'preview-convert' | 'preview-zeph-vault';

/** How long each step of the gold-vault check may take before the card says what it waits for. */
const CHECK_WAIT_MS = 20_000;

/**
 * Whether the claim's gold vault is deployed: the account's Ethereum owner,
 * the service's provisioning packet (the predicted vault) and the host's
 * account of that address, each in turn. `problem` says why no answer came
 * (a failure, or a step that has not answered within CHECK_WAIT_MS).
 */
function useGoldVaultCheck(claim: SilverClaim, refresh: number, resultText: string) {
  const gold = inNativeShell() ? GOLD_HOST_ASSETS[claim.denom] : undefined;
  const symbol = symbolOfDenom(claim.denom);
  const { owner = '', error: ownerError } = useEthOwner(gold ? `${claim.cosmosAddress}|${refresh}` : '');
  const evmOwner = gold ? owner : '';
  const packet = useEthProvisioning(claim.cosmosAddress, evmOwner, gold?.host.hostID ?? '', String(refresh));
  const predicted = packet.data?.predicted_address ?? '';
  const host = useHostAccountRead(
    gold ? predicted : '',
    gold?.host.rpc || undefined,
    `${resultText}|${evmOwner}|${refresh}`,
  );
  const deployed = host.info?.code_present;
  const node = `the ${gold?.host.label ?? 'Ethereum'} node`;
  const waitingOn =
    !gold || deployed !== undefined
      ? ''
      : !owner && !ownerError
        ? 'the account’s Ethereum address'
        : packet.loading
          ? 'the host-vault service'
          : predicted && !host.error
            ? node
            : '';
  const slow = useWaitBound(waitingOn !== '', CHECK_WAIT_MS, `${waitingOn}|${refresh}`);
  const cannot = `Your ${symbol} vault cannot be checked`;
  let problem = '';
  if (gold && deployed === undefined) {
    if (ownerError)
      problem = `${cannot}: the account's Ethereum address is unavailable (${ownerError}). Unlock the vault and open this tab again.`;
    else if (!packet.loading && (packet.error || (evmOwner && !predicted)))
      problem = `${cannot}: the host-vault service gave no provisioning packet${packet.error ? ` (${packet.error})` : ''}. Try again later.`;
    else if (host.error)
      problem = `${cannot}: ${node} did not say whether it is deployed (${host.error}). Check your connection and try again.`;
    else if (slow)
      problem = `${cannot} yet: ${waitingOn} has not answered in ${CHECK_WAIT_MS / 1000} seconds. Check your connection and try again.`;
  }
  return { gold, evmOwner, packet, predicted, deployed, problem, waitingOn };
}

export const CLAIM_UNREADABLE =
  "This claim's amount could not be read from the host-vault service, so nothing was converted. Open the tab again to read it once more.";

/** One claim's card state; `zeph` marks a Zephyr claim inside the desktop shell. */
export function useSilverClaim(claim: SilverClaim) {
  const symbol = symbolOfDenom(claim.denom);
  const amount = formatDenomAmount(claim.totalBaseUnits, claim.denom);
  const zeph = inNativeShell() && claim.denom === 'uzeph';
  const [busy, setBusy] = useState(false);
  const [stage, setStage] = useState<Stage>('idle');
  const [preview, setPreview] = useState('');
  const [result, setResult] = useState<ResultLine | undefined>();
  const [refresh, setRefresh] = useState(0);
  const check = useGoldVaultCheck(claim, refresh, result?.text ?? '');
  const { gold, evmOwner, predicted } = check;
  const zephStatus = useZephStatus(claim.cosmosAddress, zeph);
  const arriving = !!zephStatus?.pending || !!result?.pending;

  async function run(step: () => Promise<void>) {
    setBusy(true);
    try {
      await step();
    } catch (e) {
      setResult({ ok: false, text: errorText(e) });
    } finally {
      setBusy(false);
    }
  }
  const provision = (broadcast: boolean) =>
    run(async () => {
      const r = await requestPoolProvisioning(gold!.provisionPoolPath, claim.cosmosAddress, evmOwner, broadcast);
      if (!broadcast && r.est_gas_fee_wei === null) throw new Error(PREVIEW_UNREADABLE);
      const gas = r.est_gas_fee_wei !== undefined ? formatDenomAmount(r.est_gas_fee_wei, claim.denom) : '';
      if (!broadcast) {
        setPreview(
          `The pool pays ~${gas || '?'} ${symbol} provisioning gas (debited from your silver claim). You need zero ${symbol}.`,
        );
        setStage('preview-provision');
        return;
      }
      const text =
        r.status === 'already_deployed'
          ? `Your ${symbol} vault is already deployed.`
          : `${symbol} vault provisioned${gas ? ` — ~${gas} ${symbol} gas debited from your silver claim (you paid no ${symbol})` : ' by the pool (gas debited from your silver claim)'}.`;
      setResult({ ok: true, txHash: r.tx_hash, text });
      setRefresh((n) => n + 1);
      setStage('idle');
    });
  // A claim whose amount did not read is never converted: the service would be asked for a sum the wallet does not know.
  const total = () => {
    if (claim.totalBaseUnits === null) throw new Error(CLAIM_UNREADABLE);
    return claim.totalBaseUnits;
  };
  const flip = (broadcast: boolean) =>
    run(async () => {
      const r = await requestSilverToGoldFlip(gold!.flipPath, claim.cosmosAddress, evmOwner, total(), broadcast);
      if (!broadcast && [r.amount_wei, r.gas_reserve_wei, r.provisioning_gas_debit_wei].includes(null))
        throw new Error(PREVIEW_UNREADABLE);
      const moved = r.amount_wei !== undefined ? formatDenomAmount(r.amount_wei, claim.denom) : amount;
      const parts = [
        ...(r.gas_reserve_wei !== undefined
          ? [`≈${formatDenomAmount(r.gas_reserve_wei, claim.denom)} transfer gas`]
          : []),
        ...(r.provisioning_gas_debit_wei !== undefined && r.provisioning_gas_debit_wei !== '0'
          ? [
              `≈${formatDenomAmount(r.provisioning_gas_debit_wei, claim.denom)} vault-setup gas the pool fronted for you`,
            ]
          : []),
      ];
      const gasNote = parts.length ? ` (${parts.join(' + ')} — ${symbol} out of your claim, never the pool)` : '';
      if (!broadcast) {
        setPreview(
          `The pool sends ${moved} ${symbol} gold into your vault ${shortenMiddle(r.vault || predicted, 10, 8)}${gasNote}${r.affordable === false ? ' — WARNING: pool balance low' : ''}.`,
        );
        setStage('preview-convert');
        return;
      }
      setResult({
        ok: true,
        pending: true,
        txHash: r.tx_hash,
        text: `Flip submitted — pool sent ${moved} ${symbol} gold into your vault${gasNote}. Waiting for finality (~12 confirmations, a few minutes); your silver claim burns automatically once it's final.`,
      });
      setRefresh((n) => n + 1);
      setStage('idle');
    });
  const zephFlip = (broadcast: boolean) =>
    run(async () => {
      const r = await requestZephGoldVaultFlip(claim.cosmosAddress, total(), broadcast);
      if (!broadcast && [r.amount_atomic, r.fee_atomic].includes(null)) throw new Error(PREVIEW_UNREADABLE);
      const moved = r.amount_atomic !== undefined ? formatDenomAmount(r.amount_atomic, 'uzeph') : amount;
      const fee = r.fee_atomic !== undefined ? formatDenomAmount(r.fee_atomic, 'uzeph') : '';
      const sub = r.vault_subaddress ? ` ${shortenMiddle(r.vault_subaddress, 10, 8)}` : '';
      if (!broadcast) {
        setPreview(
          `The pool moves ${moved} ${symbol} gold into your private gold vault${sub}${fee ? ` (≈${fee} ${symbol} send fee comes out of your claim, not the pool)` : ''}${r.affordable === false ? ' — WARNING: pool reserve low' : ''}. Your Cosmos account controls it — the protocol cannot seize it.`,
        );
        setStage('preview-zeph-vault');
        return;
      }
      setResult({
        ok: true,
        pending: true,
        txHash: r.host_txid,
        text: `Flip submitted — the pool is moving ${moved} ${symbol} gold into your Cosmos-controlled vault${sub}${fee ? ` (≈${fee} ${symbol} fee paid from your claim, not the pool)` : ''}. ZEPH settles after ~10 confirmations; your silver claim burns automatically once it's final.`,
      });
      setStage('idle');
    });

  const recheck = () => setRefresh((n) => n + 1);
  return { ...check, zeph, busy, stage, preview, result, zephStatus, arriving, provision, flip, zephFlip, recheck };
}
