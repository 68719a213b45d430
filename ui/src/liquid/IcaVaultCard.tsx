// The chosen asset's account on its host chain, under the bond card: what is
// staked, the pending rewards, what waits to be staked, and the two-press
// withdrawal of the yield (claim into the account, then send it home), both
// interchain-account messages signed on the liquid chain.
import { useEffect, useState } from 'preact/hooks';
import { useBalances } from '../chains/balances';
import { formatUnits } from '../chains/format';
import { useStaking } from '../chains/staking';
import { BOND_ASSETS, icaAddressPattern, type BondAsset } from '../services/bondAssets';
import { liquidRequest, type SignRequest } from './deposit';
import { FrozenRequest } from './FrozenRequest';
import { useSigning } from '../dialogs/useSigning';
import { signAndBroadcast } from '../native/commands';
import { liquidRest, ownHostAddress, useIcaAddress } from './icaAddress';
import { chainByKey } from './sources';
import { previewText, previewUnits, withdrawableYield, withdrawMode, type YieldPreview } from './vaultYield';

export interface IcaVaultCardProps {
  liquidAddress: string;
  asset?: BondAsset;
  nativeShell?: boolean;
  canSign?: boolean;
}

function rewardsUrl(liquidAddress: string, asset: BondAsset): string {
  return `${liquidRest().replace(/\/+$/, '')}/native-yield/rewards/${encodeURIComponent(liquidAddress)}?host=${encodeURIComponent(asset.hostId)}`;
}

/** The preview body whatever the status; null when the read fails. */
async function readPreview(url: string): Promise<YieldPreview | null> {
  try {
    const res = await fetch(url);
    const body: unknown = await res.json();
    return body && typeof body === 'object' ? (body as YieldPreview) : null;
  } catch {
    return null;
  }
}

export function IcaVaultCard({ liquidAddress, asset = BOND_ASSETS[0], nativeShell = false, canSign = false }: IcaVaultCardProps) {
  const own = ownHostAddress(liquidAddress, asset);
  const resolved = useIcaAddress(liquidAddress, asset);
  const address = own || resolved;
  const live = Boolean(own) || icaAddressPattern(asset).test(resolved);
  const host = asset.hostName;
  const bank = useBalances(asset.read, live ? address : '');
  const staking = useStaking(asset.read, live ? address : '');
  const [preview, setPreview] = useState<YieldPreview | null>(null);
  const [reads, setReads] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [note, setNote] = useState('');

  useEffect(() => {
    setPreview(null);
    setError('');
    setNote('');
  }, [asset.key, liquidAddress]);

  useEffect(() => {
    if (!live || !liquidAddress || !liquidRest()) return undefined;
    let alive = true;
    const url = rewardsUrl(liquidAddress, asset);
    const read = () =>
      void readPreview(url).then((p) => {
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
  const canPress = ready && nativeShell && canSign && !busy;

  const yieldUnits = preview ? withdrawableYield(preview) : undefined;
  const common = preview ? { controller_port: preview.controller_port, channel_id: preview.channel_id, host_account: preview.ica_address, denom: preview.denom } : undefined;
  const intent = !common ? undefined : mode === 'claim' ? { kind: 'icawithdrawreward', ...common, validator: preview!.validator } : { kind: 'icasendhome', ...common, gross_amount: yieldUnits };
  // The review holds the message as it will be signed; a new preview that changes it drops the review.
  const sig = useSigning<SignRequest>({ account: liquidAddress, chain: 'liquid', target: `${common?.host_account ?? ''} ${common?.channel_id ?? ''}`, inputs: [intent ?? null] });

  const review = () =>
    sig.runReview(async () => {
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
      return liquidRequest(liquidAddress, intent);
    }, (e) => (e instanceof Error ? e.message : String(e)));

  const withdraw = () =>
    sig.runConfirm(async (req) => {
      setBusy(true);
      setError('');
      setNote('');
      try {
        const result = await signAndBroadcast(req);
        if (result.code === 0) {
          setNote(
            result.pending
              ? 'Submitted — still confirming on-chain. Wait for the balance above to update before pressing again.'
              : mode === 'claim'
                ? `Claiming your yield on ${host}. Once it lands, press again to withdraw it.`
                : `Withdrawing your yield to your Liquid wallet. It arrives as an ${asset.label} voucher shortly.`,
          );
          setReads((n) => n + 1);
        } else {
          setError(result.raw_log || `the chain rejected the withdrawal (code ${result.code})`);
        }
      } catch (e) {
        setError(e instanceof Error ? `Error: ${e.message}` : String(e));
      } finally {
        setBusy(false);
      }
      return undefined;
    });

  const fmt = (units: string) => formatUnits(units || '0', asset.decimals);
  const heldUnits = bank.coins.find((c) => c.denom === asset.denom)?.amount ?? '0';
  const rewardUnits = staking.totalRewards.find((c) => c.denom === asset.denom)?.amount ?? '0';

  if (!live) {
    return (
      <div class="card vault-card ica-vault">
        <div class="card-head">
          <strong>{host} vault</strong>
          <span class="muted">your per-wallet interchain account</span>
          <span class="status status-pending">provisioning</span>
        </div>
        <p class="muted vault-note">
          Liquid provisions your {host} interchain account for you when your first bond lands — no address to enter. Resolving it now…
        </p>
      </div>
    );
  }

  return (
    <div class="card vault-card ica-vault">
      <div class="card-head">
        <strong>{own ? `${host} account` : `${host} vault`}</strong>
        <span class="muted">{own ? 'your own account — this wallet holds the key' : 'your per-wallet interchain account'}</span>
        <span class="status status-live">live</span>
      </div>
      {own && (
        <div class="liquid-row">
          <div class="field-label">Your {host} address</div>
          <div class="liquid-addr">{own}</div>
          <p class="muted vault-note">Derived from this wallet — the same key as your other accounts, under the {asset.read.prefix} prefix.</p>
        </div>
      )}
      <div class="liquid-rows">
        <div class="liquid-row">
          <div class="field-label">Staked (delegated)</div>
          <div class="amount">{fmt(staking.totalStaked)} {asset.label}</div>
          <p class="muted">{staking.loading ? `Reading ${host}…` : staking.error || 'Bonded to the stack validator.'}</p>
        </div>
        <div class="liquid-row">
          <div class="field-label">Pending yield</div>
          <div class="amount">{fmt(rewardUnits)} {asset.label}</div>
          <p class="muted">{staking.rewardsUnavailable ? `Rewards query not exposed by the ${host} endpoint.` : 'Staking rewards accrued on your delegation.'}</p>
        </div>
        <div class="liquid-row">
          <div class="field-label">{own ? 'In your account (awaiting stake)' : 'In your vault (awaiting stake)'}</div>
          <div class="amount">{fmt(heldUnits)} {asset.label}</div>
          <p class="muted">
            {bank.loading
              ? `Reading ${host}…`
              : own
                ? `Native ${asset.label} at your own address — the staking tab delegates it with your key, and a small amount stays here to pay your own fees.`
                : `Native ${asset.label} delivered to your ICA, not yet delegated.`}
          </p>
        </div>
        <div class="liquid-row">
          <div class="field-label">Claim / withdraw</div>
          <div class="amount">{preview?.fire ? `${previewUnits(preview.net_to_wallet, asset.decimals)} ${asset.label}` : '—'}</div>
          {own ? (
            <p class="muted">Not needed here — rewards accrue at your own {host} address and are claimed with this wallet's key, no round trip.</p>
          ) : (
            <>
              <p class="muted">{previewText(preview, asset)}</p>
              {preview?.fire && (
                <p class="muted">
                  Claims {previewUnits(preview.withdrawable_total, asset.decimals)} {asset.label} of yield, keeps{' '}
                  {previewUnits(preview.skim, asset.decimals)} {asset.label} for the gas of the round trip, and sends the rest to your Liquid wallet.
                </p>
              )}
              <div class="btn-row">
                {sig.reviewed ? (
                  <button type="button" class="btn" disabled={busy || sig.busy !== ''} onClick={() => void withdraw()}>
                    {mode === 'claim' ? `Confirm claiming ${asset.label} yield` : `Confirm withdrawing ${asset.label} to Liquid`}
                  </button>
                ) : (
                  <button type="button" class="btn" disabled={!canPress || sig.busy !== ''} onClick={review}>
                    {busy ? 'Signing' : sig.busy === 'review' ? 'Reviewing…' : mode === 'claim' ? `Review claiming ${asset.label} yield` : `Review withdrawing ${asset.label} to Liquid`}
                  </button>
                )}
              </div>
              {preview?.fire && !nativeShell && <p class="muted vault-note">Open the native wallet to withdraw.</p>}
              {preview?.fire && nativeShell && !canSign && <p class="muted vault-note">Unlock the wallet to withdraw.</p>}
              {sig.reviewed && <FrozenRequest req={sig.reviewed} cls="ica-review" />}
              {sig.error && <p class="err review-err">{sig.error}</p>}
              {error && <p class="err">{error}</p>}
              {note && <p class="muted vault-note">{note}</p>}
            </>
          )}
        </div>
      </div>
      <div class="liquid-row">
        <div class="field-label">Vault address</div>
        <div class="liquid-addr">
          <strong>{address}</strong>
        </div>
        <p class="muted vault-note">
          {host}-controlled · protocol cannot seize. Claiming sends your yield to your Liquid wallet; your stake stays bonded. Unbond controls arrive later.
        </p>
      </div>
    </div>
  );
}

export default IcaVaultCard;
