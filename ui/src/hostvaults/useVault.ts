// The gold vault of the device's owner on one host, found among the user's two
// Cosmos identities: both provisioning packets, the discovered vault and
// whether it is deployed. Read again whenever `refresh` changes.
import { useEffect, useState } from 'preact/hooks';
import type { LoadState, ProvisioningPacket } from '../services/vaults';
import { useEthProvisioning } from './useEthProvisioning';
import { discoverVault, type Found } from '../services/vaultDiscovery';

export interface VaultState {
  core: LoadState<ProvisioningPacket>;
  bridge: LoadState<ProvisioningPacket>;
  /** Undefined while undecided. */
  found?: Found;
  /** The packet of the identity that owns the vault. */
  packet?: ProvisioningPacket;
}

export function useGoldVault(
  coreAddr: string,
  bridgeAddr: string,
  owner: string,
  hostId: string,
  rpc: string | undefined,
  refresh: number,
): VaultState {
  const core = useEthProvisioning(coreAddr, owner, hostId, String(refresh));
  const bridge = useEthProvisioning(bridgeAddr, owner, hostId, String(refresh));
  const [found, setFound] = useState<Found | undefined>();
  const a = core.data?.predicted_address ?? '';
  const b = bridge.data?.predicted_address ?? '';
  const settled = !core.loading && !bridge.loading;
  useEffect(() => {
    setFound(undefined);
    if (!owner || !settled || (!a && !b)) return;
    let on = true;
    discoverVault(
      [
        { identity: coreAddr, address: a },
        { identity: bridgeAddr, address: b },
      ],
      rpc,
    ).then(
      (f) => on && setFound(f),
      () => undefined,
    );
    return () => void (on = false);
  }, [owner, a, b, settled, refresh]);
  const packet = found && found.identity === bridgeAddr && found.deployed ? bridge.data : core.data;
  return { core, bridge, found, packet };
}
