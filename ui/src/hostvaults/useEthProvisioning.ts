import { isEthAddress, readEthProvisioning, type LoadState, type ProvisioningPacket } from '../services/vaults';
import { useVaultRead } from './useVaultRead';

/** The provisioning packet of an owner's EVM vault; idle without a holder or with an owner that is not an EVM address. */
export function useEthProvisioning(
  cosmos: string,
  owner: string,
  hostId = '',
  refresh = '',
): LoadState<ProvisioningPacket> {
  const [c, o] = [cosmos.trim(), owner.trim()];
  return useVaultRead(c && isEthAddress(o) ? JSON.stringify([c, o, hostId, refresh]) : null, () =>
    readEthProvisioning(c, o, hostId),
  );
}
