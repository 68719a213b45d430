// The chosen asset's account on its host chain, under the bond card: what is
// staked, the pending rewards, what waits to be staked, and the two-press
// withdrawal of the yield (claim into the account, then send it home), both
// interchain-account messages signed on the liquid chain.
import { formatUnits } from '../chains/format';
import { BOND_ASSETS, type BondAsset } from '../services/bondAssets';
import { FrozenRequest } from './FrozenRequest';
import { ActionButton, Shown } from '../pageshell/parts';
import { useIcaVault, type IcaVault } from './useIcaVault';
import { previewText, previewUnits } from './vaultYield';

export interface IcaVaultCardProps {
  liquidAddress: string;
  asset?: BondAsset;
  nativeShell?: boolean;
  canSign?: boolean;
}

/** An interchain account's yield: the preview, and the reviewed claim or send-home. */
function IcaWithdraw({
  c,
  asset,
  nativeShell,
  canSign,
}: {
  c: IcaVault;
  asset: BondAsset;
  nativeShell: boolean;
  canSign: boolean;
}) {
  const { preview, sig, busy, mode } = c;
  return (
    <>
      <p class="muted">{previewText(preview, asset)}</p>
      {preview?.fire && (
        <p class="muted">
          Claims {previewUnits(preview.withdrawable_total, asset.decimals)} {asset.label} of yield, keeps{' '}
          {previewUnits(preview.skim, asset.decimals)} {asset.label} for the gas of the round trip, and sends the rest
          to your Liquid wallet.
        </p>
      )}
      <div class="btn-row">
        {sig.reviewed ? (
          <ActionButton working={busy || sig.busy !== ''} onClick={() => void c.withdraw()}>
            {mode === 'claim'
              ? `Confirm claiming ${asset.label} yield`
              : `Confirm withdrawing ${asset.label} to Liquid`}
          </ActionButton>
        ) : (
          <ActionButton working={busy || sig.busy !== ''} disabled={!c.canPress} onClick={c.review}>
            {busy
              ? 'Signing'
              : sig.busy === 'review'
                ? 'Reviewing…'
                : mode === 'claim'
                  ? `Review claiming ${asset.label} yield`
                  : `Review withdrawing ${asset.label} to Liquid`}
          </ActionButton>
        )}
      </div>
      {preview?.fire && !nativeShell && <p class="muted vault-note">Open the native wallet to withdraw.</p>}
      {preview?.fire && nativeShell && !canSign && <p class="muted vault-note">Unlock the wallet to withdraw.</p>}
      <Shown>
        {sig.reviewed && <FrozenRequest req={sig.reviewed} cls="ica-review" />}
        {sig.error && (
          <p class="err review-err" role="alert">
            {sig.error}
          </p>
        )}
        {c.error && (
          <p class="err" role="alert">
            {c.error}
          </p>
        )}
        {c.note && (
          <p class="muted vault-note" role="status">
            {c.note}
          </p>
        )}
      </Shown>
    </>
  );
}

/** What is staked, the pending rewards, what waits to be staked, and the yield withdrawal. */
function IcaRows({
  c,
  asset,
  nativeShell,
  canSign,
}: {
  c: IcaVault;
  asset: BondAsset;
  nativeShell: boolean;
  canSign: boolean;
}) {
  const { own, host, staking, bank, preview } = c;
  const fmt = (units: string) => formatUnits(units || '0', asset.decimals);
  const heldUnits = bank.coins.find((x) => x.denom === asset.denom)?.amount ?? '0';
  const rewardUnits = staking.totalRewards.find((x) => x.denom === asset.denom)?.amount ?? '0';
  return (
    <div class="liquid-rows">
      <div class="liquid-row">
        <div class="field-label">Staked (delegated)</div>
        <div class="amount">
          {fmt(staking.totalStaked)} {asset.label}
        </div>
        <p class="muted">{staking.loading ? `Reading ${host}…` : staking.error || 'Bonded to the stack validator.'}</p>
      </div>
      <div class="liquid-row">
        <div class="field-label">Pending yield</div>
        <div class="amount">
          {fmt(rewardUnits)} {asset.label}
        </div>
        <p class="muted">
          {staking.rewardsUnavailable
            ? `Rewards query not exposed by the ${host} endpoint.`
            : 'Staking rewards accrued on your delegation.'}
        </p>
      </div>
      <div class="liquid-row">
        <div class="field-label">{own ? 'In your account (awaiting stake)' : 'In your vault (awaiting stake)'}</div>
        <div class="amount">
          {fmt(heldUnits)} {asset.label}
        </div>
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
        <div class="amount">
          {preview?.fire ? `${previewUnits(preview.net_to_wallet, asset.decimals)} ${asset.label}` : '—'}
        </div>
        {own ? (
          <p class="muted">
            Not needed here — rewards accrue at your own {host} address and are claimed with this wallet's key, no round
            trip.
          </p>
        ) : (
          <IcaWithdraw c={c} asset={asset} nativeShell={nativeShell} canSign={canSign} />
        )}
      </div>
    </div>
  );
}

export function IcaVaultCard({
  liquidAddress,
  asset = BOND_ASSETS[0],
  nativeShell = false,
  canSign = false,
}: IcaVaultCardProps) {
  const c = useIcaVault(liquidAddress, asset, nativeShell, canSign);
  const { own, host } = c;

  if (!c.live) {
    return (
      <div class="card vault-card ica-vault">
        <div class="card-head">
          <strong>{host} vault</strong>
          <span class="muted">your per-wallet interchain account</span>
          <span class="status status-pending">provisioning</span>
        </div>
        <p class="muted vault-note">
          Liquid provisions your {host} interchain account for you when your first bond lands — no address to enter.
          Resolving it now…
        </p>
      </div>
    );
  }

  return (
    <div class="card vault-card ica-vault">
      <div class="card-head">
        <strong>{own ? `${host} account` : `${host} vault`}</strong>
        <span class="muted">
          {own ? 'your own account — this wallet holds the key' : 'your per-wallet interchain account'}
        </span>
        <span class="status status-live">live</span>
      </div>
      {own && (
        <div class="liquid-row">
          <div class="field-label">Your {host} address</div>
          <div class="liquid-addr">{own}</div>
          <p class="muted vault-note">
            Derived from this wallet — the same key as your other accounts, under the {asset.read.prefix} prefix.
          </p>
        </div>
      )}
      <IcaRows c={c} asset={asset} nativeShell={nativeShell} canSign={canSign} />
      <div class="liquid-row">
        <div class="field-label">Vault address</div>
        <div class="liquid-addr">
          <strong>{c.address}</strong>
        </div>
        <p class="muted vault-note">
          {host}-controlled · protocol cannot seize. Claiming sends your yield to your Liquid wallet; your stake stays
          bonded. Unbond controls arrive later.
        </p>
      </div>
    </div>
  );
}

export default IcaVaultCard;
