// What the host vault card reads from the liquid chain's withdraw preview:
// how much of the vault is yield, and whether the next press claims rewards
// or sends the yield home.
import { amountAtLeast } from '../chains/amounts';
import { formatUnits, UNREADABLE } from '../chains/format';
import { readUnits } from '../native/json';
import type { BondAsset } from '../services/bondAssets';

export interface YieldPreview {
  fire?: boolean;
  ica_address?: string;
  controller_port?: string;
  channel_id?: string;
  validator?: string;
  denom?: string;
  spendable?: unknown;
  reserved_principal?: unknown;
  reserved_principal_known?: boolean;
  floor_to_fire?: unknown;
  net_to_wallet?: unknown;
  withdrawable_total?: unknown;
  skim?: unknown;
  reason?: string;
}

/** spendable − reserved principal when both read and the difference is above 0, else the empty text. */
export function withdrawableYield(p: YieldPreview | null | undefined): string {
  const spendable = readUnits(p?.spendable);
  const reserved = readUnits(p?.reserved_principal);
  if (spendable === null || reserved === null) return '';
  const [s, r] = [BigInt(spendable), BigInt(reserved)];
  return s - r > 0n ? (s - r).toString() : '';
}

export type WithdrawMode = 'claim' | 'sendhome';

export function withdrawMode(p: YieldPreview | null | undefined): WithdrawMode {
  const y = withdrawableYield(p);
  const floor = readUnits(p?.floor_to_fire);
  return y && floor !== null && amountAtLeast(y, floor) ? 'sendhome' : 'claim';
}

/** An integer of the preview in the asset's decimals: 0 when missing, unreadable when it does not read. */
export const previewUnits = (value: unknown, decimals: number): string => {
  const units = value === undefined || value === null ? '0' : readUnits(value);
  return units === null ? UNREADABLE : formatUnits(units, decimals);
};

export function previewText(
  p: YieldPreview | null | undefined,
  asset: Pick<BondAsset, 'hostName' | 'label' | 'decimals'>,
): string {
  if (!p) return 'Reading your withdrawable yield…';
  const host = asset.hostName;
  switch (p.reason) {
    case 'available':
      return 'Ready — claim your yield and withdraw it to your Liquid wallet.';
    case 'below_floor': {
      const floor = readUnits(p.floor_to_fire);
      const needs =
        floor !== null && BigInt(floor) > 0n ? ` (needs ${previewUnits(floor, asset.decimals)} ${asset.label})` : '';
      return `Not enough yield yet. Withdrawing costs gas, so the latch waits until your yield is worth more than the round trip${needs}.`;
    }
    case 'gas_not_measured':
      return `Withdrawal isn't enabled for ${host} yet — the protocol hasn't set this host's withdrawal gas cost, so the latch stays closed.`;
    case 'not_authorized':
      return 'No bond found for this vault yet. Bond first; the bond opens the lane this withdrawal rides.';
    case 'host_lane_unavailable':
      return `Withdrawing ${host} yield isn't available yet — the protocol doesn't serve this vault's withdraw lane. Nothing is stuck: your stake and rewards keep accruing safely in your ${host} vault.`;
    case 'not_provisioned':
      return `Your ${host} interchain account is still provisioning.`;
    case 'host_unreachable':
    case 'authorization_unavailable':
      return `Can't read ${host} right now — the amount would be a guess, so the button stays closed.`;
    case 'host_rest_unconfigured':
      return `No ${host} endpoint is configured for the withdrawal preview.`;
    default:
      return `Withdrawal unavailable (${p.reason}).`;
  }
}
