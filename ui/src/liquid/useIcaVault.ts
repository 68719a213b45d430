// The state of the host-chain account card: the account (own or interchain),
// its balances and staking, the yield preview read every 15 s, and the
// reviewed two-press withdrawal of the yield.
import { useEffect, useState } from 'preact/hooks';
import { useBalances } from '../chains/useBalances';
import { useStaking } from '../chains/useStaking';
import { icaAddressPattern, type BondAsset } from '../services/bondAssets';
import { liquidRequest } from './deposit';
import type { IntentPayload, SignRequest } from '../native/types';
import type { ResultLine } from '../dialogs/signing';
import { useSigning } from '../dialogs/useSigning';
import { signAndBroadcast } from '../native/commands';
import { pathSegment } from '../native/http';
import { liquidRest, ownHostAddress } from './icaAddress';
import { useIcaAddress } from './useIcaAddress';
import { chainByKey } from './sources';
import { withdrawableYield, withdrawMode, type YieldPreview } from './vaultYield';

function rewardsUrl(liquidAddress: string, asset: BondAsset): string {
  return `${liquidRest().replace(/\/+$/, '')}/native-yield/rewards/${pathSegment(liquidAddress)}?host=${encodeURIComponent(asset.hostId)}`;
}

/** The preview body whatever the status; null when the read fails (or the address cannot be a path segment). */
async function readPreview(liquidAddress: string, asset: BondAsset): Promise<YieldPreview | null> {
  try {
    const res = await fetch(rewardsUrl(liquidAddress, asset));
    const body: unknown = await res.json();
    return body && typeof body === 'object' ? (body as YieldPreview) : null;
  } catch {
    return null;
  }
}

export type IcaVault = ReturnType<typeof useIcaVault>;

export function useIcaVault(liquidAddress: string, asset: BondAsset, nativeShell: boolean, canSign: boolean) {
  const own = ownHostAddress(liquidAddress, asset);
  const resolved = useIcaAddress(liquidAddress, asset);
  const address = own || resolved;
  const live = Boolean(own) || icaAddressPattern(asset).test(resolved);
  const host = asset.hostName;
  const bank = useBalances(asset.read, live ? address : '');
  const staking = useStaking(asset.read, live ? address : '');
  const [preview, setPreview] = useState<YieldPreview | null>(null);
  const [reads, setReads] = useState(0);

  // Another asset or account starts afresh: no preview, no line of the last withdrawal.
  useEffect(() => {
    setPreview(null);
    sig.setResult(undefined);
  }, [asset.key, liquidAddress]);

  useEffect(() => {
    if (!live || !liquidAddress || !liquidRest()) return undefined;
    let alive = true;
    const read = () =>
      void readPreview(liquidAddress, asset).then((p) => {
        if (alive && p) setPreview(p);
      });
    read();
    const timer = setInterval(read, 15_000);
    return () => {
      alive = false;
      clearInterval(timer);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [live, liquidAddress, asset.key, reads]);

  const mode = withdrawMode(preview);
  const ready = Boolean(preview?.fire && preview.ica_address && preview.controller_port && preview.channel_id);

  const yieldUnits = preview ? withdrawableYield(preview) : undefined;
  const common = preview
    ? {
        controller_port: preview.controller_port,
        channel_id: preview.channel_id,
        host_account: preview.ica_address,
        denom: preview.denom,
      }
    : undefined;
  const intent = !common
    ? undefined
    : mode === 'claim'
      ? { kind: 'icawithdrawreward', ...common, validator: preview!.validator }
      : { kind: 'icasendhome', ...common, gross_amount: yieldUnits };
  // The review holds the message as it will be signed; a new preview that changes it drops the review.
  const sig = useSigning<SignRequest>({
    account: liquidAddress,
    chain: 'liquid',
    target: `${common?.host_account ?? ''} ${common?.channel_id ?? ''}`,
    inputs: [intent ?? null],
  });
  const busy = sig.busy === 'broadcast';
  const canPress = ready && nativeShell && canSign && !busy;
  // The withdrawal's line: a refusal shows as an error, anything that went out as a note.
  const line = sig.result;
  const error = line && !line.ok ? line.text : '';
  const note = line?.ok ? line.text : '';

  const review = () =>
    sig.runReview(
      async () => {
        const p = preview;
        if (!p || !ready || !intent) throw new Error('the withdrawal is not ready');
        if (mode === 'sendhome' && !yieldUnits) {
          throw new Error(
            p.reserved_principal_known
              ? 'This vault holds no withdrawable yield right now — its balance is bond principal still waiting to be delegated.'
              : 'Cannot tell yield from undelegated principal in this vault right now, so the withdrawal stays closed.',
          );
        }
        if (!chainByKey('liquid')?.rest) throw new Error('liquid-1 has no REST endpoint configured');
        // The ready check above saw the fields the service's preview must name.
        return liquidRequest(liquidAddress, intent as IntentPayload);
      },
      (e) => (e instanceof Error ? e.message : String(e)),
    );

  const withdraw = () =>
    sig.runConfirm(async (req): Promise<ResultLine> => {
      try {
        const result = await signAndBroadcast(req);
        if (result.code !== 0)
          return { ok: false, text: result.raw_log || `the chain rejected the withdrawal (code ${result.code})` };
        setReads((n) => n + 1);
        return {
          ok: true,
          pending: Boolean(result.pending),
          text: result.pending
            ? 'Submitted — still confirming on-chain. Wait for the balance above to update before pressing again.'
            : mode === 'claim'
              ? `Claiming your yield on ${host}. Once it lands, press again to withdraw it.`
              : `Withdrawing your yield to your Liquid wallet. It arrives as an ${asset.label} voucher shortly.`,
        };
      } catch (e) {
        return { ok: false, text: e instanceof Error ? `Error: ${e.message}` : String(e) };
      }
    });

  return { own, address, live, host, bank, staking, preview, busy, error, note, mode, canPress, sig, review, withdraw };
}
