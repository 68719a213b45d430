// The one-hop lane from the liquid chain to a bond asset's host, as the
// adapter reports it.
import { useEffect, useState } from 'preact/hooks';
import type { BondAsset } from '../services/bondAssets';
import { fetchIcaInfo } from '../liquid/icaAddress';
import { LIQUID_DIRECT_CHANNELS } from '../liquid/sources';

export interface DirectLane {
  depositAccount: string;
  sourceChannel: string;
  envelopeUnits: string;
}

/** The one-hop lane from the liquid chain to the asset's host, when the adapter reports it ready. */
export async function fetchDirectBondLane(liquidAddress: string, asset: BondAsset): Promise<DirectLane | null> {
  const info = await fetchIcaInfo(liquidAddress, asset);
  if (!info || info.bond_direct_ready !== true) return null;
  const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
  const account = text(info.bond_deposit_account);
  const channel = text(info.liquid_to_host_channel);
  const envelope = info.bond_gas_envelope_units;
  const envelopeText =
    typeof envelope === 'number' && Number.isSafeInteger(envelope) ? String(envelope) : text(envelope);
  if (text(info.host_id) !== asset.hostId) return null;
  if (!account.startsWith(asset.icaPrefix) || account.length <= asset.icaPrefix.length) return null;
  if (!channel || channel !== LIQUID_DIRECT_CHANNELS[asset.hostId]) return null;
  if (!/^\d+$/.test(envelopeText) || BigInt(envelopeText) <= 0n) return null;
  return { depositAccount: account, sourceChannel: channel, envelopeUnits: envelopeText };
}

/** The one-hop lane from the liquid chain, for an asset that has one. */
export function useDirectLane(asset: BondAsset, liquidAddress: string, refresh: number): DirectLane | null {
  const [lane, setLane] = useState<DirectLane | null>(null);
  useEffect(() => {
    setLane(null);
    if (!LIQUID_DIRECT_CHANNELS[asset.hostId] || !liquidAddress) return undefined;
    let live = true;
    void fetchDirectBondLane(liquidAddress, asset).then((l) => live && setLane(l));
    return () => {
      live = false;
    };
  }, [asset.key, liquidAddress, refresh]);
  return lane;
}
