// The Polygon vault panel's state: the vault found for the device's owner,
// the open panel and its fields, and the reviewed transactions (provision,
// send, bond) each priced and frozen by its review before confirm signs it.
import { useState } from 'preact/hooks';
import { errorText } from '../chains/errors';
import { shortenMiddle } from '../chains/format';
import { BRIDGE_POOL_EVM_ADDRESS, isEthAddress, polDelegateOneStep, POLYGON_HOST } from '../services/vaults';
import { POL_STAKING_VENUES, polVenueKey, positiveWei, userWithdrawCall } from '../services/vaultCalls';
import { activationOf, activationRevertText } from './EthGoldVaultPanel';
import { weiOf } from './parts';
import { useCopied } from './useCopied';
import { useEthOwner } from './useEthOwner';
import { useHostAccount } from './useHostAccount';
import { useGoldVault, type VaultState } from './useVault';
import { sendFrozen } from './review';
import { useVaultReview, type VaultReview } from './useVaultReview';

export const RPC = POLYGON_HOST.rpc;
export const HOST = POLYGON_HOST.hostID;

/** The deploy of the vault from the owner's provisioning packet; its line is the card's, kept by `card`. */
function useProvision(core: string, owner: string, v: VaultState, card: VaultReview, after: () => void) {
  const activation = activationOf(v.core.data, HOST, owner, core);
  const ra = useVaultReview(
    {
      account: `${core} ${owner}`,
      chain: HOST,
      target: typeof activation === 'object' ? activation.to : '',
      inputs: [v.core.data?.calldata ?? ''],
    },
    { line: card, after },
  );

  const reviewProvision = () =>
    ra.review(
      () => {
        if (typeof activation !== 'object') throw new Error(activation ?? 'no provisioning packet');
        return {
          owner,
          to: activation.to,
          data: v.core.data!.calldata,
          rpc: RPC,
          symbol: 'POL',
          refuse: (e: string) => {
            const low = e.toLowerCase();
            if (low.includes('revert')) return activationRevertText('Polygon', e);
            if (low.includes('insufficient funds'))
              return `The Polygon node refused to price the deploy: ${owner} does not hold enough POL for the gas. Nothing was sent. (${e})`;
            return `Could not reach the Polygon node to price the vault deploy, so nothing was sent and no gas was spent. This says nothing about your vault — try again in a moment. (${e})`;
          },
        };
      },
      typeof activation === 'object' ? activation.decoded : '',
    );
  const confirmProvision = () =>
    ra.confirm(async (tx) => {
      const hash = await sendFrozen(tx);
      card.setResult({ ok: true, txHash: hash, text: 'Polygon vault provisioned' });
    });
  return { activation, ra, reviewProvision, confirmProvision };
}

export type PolygonVault = ReturnType<typeof usePolygonVault>;

export function usePolygonVault(core: string, bridge: string) {
  const { owner = '' } = useEthOwner(core);
  const [refresh, setRefresh] = useState(0);
  const v = useGoldVault(core, bridge, owner, HOST, RPC, refresh);
  const ownerInfo = useHostAccount(owner, RPC, refresh);
  const [panel, setPanel] = useState<'' | 'send' | 'bond'>('');
  const [dest, setDest] = useState('');
  const [amount, setAmount] = useState('');
  const firstLive = POL_STAKING_VENUES.find((x) => x.live);
  const [venue, setVenue] = useState(firstLive?.address ?? '');
  const [copied, copy] = useCopied(1500);
  const found = v.found;
  const vault = found?.vault ?? '';

  // Every action of the card reads the vault and the owner's balance again once it ends.
  const after = () => setRefresh((n) => n + 1);
  const r = useVaultReview(
    {
      account: `${core} ${owner}`,
      chain: HOST,
      target: `${panel} ${vault} ${panel === 'send' ? dest.trim() : panel === 'bond' ? venue : ''}`,
      inputs: [amount.trim()],
    },
    { after },
  );
  const provision = useProvision(core, owner, v, r, after);
  const { result, setResult } = r;
  const busy = r.sending || provision.ra.sending;

  const reviewSend = () => {
    const a = amount.trim();
    const to = dest.trim();
    const wei = positiveWei(a);
    if (!isEthAddress(to) || !wei) return;
    r.review(
      () => ({
        owner,
        to: vault,
        data: userWithdrawCall(to, wei),
        rpc: RPC,
        symbol: 'POL',
        fallbackGas: 80000,
        refuse: (e: string) =>
          `The vault refused to send ${a} POL, so nothing was sent and no gas was spent — check it holds that much and that this device owns it. (${e})`,
      }),
      `userWithdraw: ${a} POL from your vault ${shortenMiddle(vault, 10, 8)} to ${to}`,
    );
  };
  const confirmSend = () =>
    r.confirm(async (tx) => {
      const a = amount.trim();
      const hash = await sendFrozen(tx);
      setResult({
        ok: true,
        txHash: hash,
        text: `Sent ${a} POL from your vault to ${shortenMiddle(dest.trim(), 10, 8)}`,
      });
      setPanel('');
      setDest('');
      setAmount('');
    });

  const reviewBond = () => {
    const a = amount.trim();
    const wei = positiveWei(a);
    if (!wei) return;
    r.review(
      () => {
        if (!polVenueKey(venue)) {
          throw new Error(
            'Native POL staking is paused — no Polygon-137 venue works right now (Stader instant-pool drained, Ankr is L1-side). Your POL stays in your vault; nothing moved.',
          );
        }
        return {
          owner,
          to: vault,
          data: userWithdrawCall(BRIDGE_POOL_EVM_ADDRESS, wei),
          rpc: RPC,
          symbol: 'POL',
          refuse: (e: string, revert: boolean) =>
            revert
              ? `The vault refused to move ${a} POL, so nothing was sent and no gas was spent — check the vault holds that much and that this device owns it. (${e})`
              : `Could not reach the Polygon node to price the move, so nothing was sent and no gas was spent. This says nothing about your vault or your POL — try again in a moment. (${e})`,
        };
      },
      `userWithdraw: ${a} POL from your vault ${shortenMiddle(vault, 10, 8)} to the Bridge pool, which stakes it into MaticX`,
    );
  };
  const confirmBond = () =>
    r.confirm(async (tx) => {
      const a = amount.trim();
      const key = polVenueKey(venue);
      const hash = await sendFrozen(tx);
      setResult({ ok: true, txHash: hash, text: `Moved ${a} POL to the pool (${hash}) — staking into MaticX…` });
      try {
        const d = await polDelegateOneStep(found?.identity || core, owner, key, a, hash);
        setResult({
          ok: true,
          txHash: d.stake_tx || hash,
          text: `Staked ${a} POL → Stader MaticX${d.lst_token ? ` (${shortenMiddle(d.lst_token, 10, 8)})` : ''} — now earning yield on Polygon.`,
        });
        setPanel('');
        setAmount('');
      } catch (e) {
        setResult({
          ok: false,
          txHash: hash,
          text: `Your ${a} POL left the vault and is held in the Bridge pool — it is NOT lost — but the stake did not complete (${errorText(e)}). Quote this id to support: ${hash}`,
        });
      }
    });

  const toggle = (p: 'send' | 'bond') => {
    r.reset();
    setPanel(panel === p ? '' : p);
    setAmount('');
  };

  return {
    ...provision,
    v,
    found,
    vault,
    ownerPol: weiOf(ownerInfo),
    panel,
    toggle,
    busy,
    result,
    dest,
    setDest,
    amount,
    setAmount,
    firstLive,
    venue,
    setVenue,
    copied,
    copy,
    r,
    reviewSend,
    confirmSend,
    reviewBond,
    confirmBond,
  };
}
