// The user's gold vault on Polygon PoS: found among both Cosmos identities,
// activated, sent from, swapped and bonded with the vault calls of Ethereum
// and the Polygon endpoint.
import { useState } from 'preact/hooks';
import { errorText } from '../chains/errors';
import { BRIDGE_POOL_EVM_ADDRESS, isEthAddress, polDelegateOneStep, POLYGON_HOST } from '../services/vaults';
import { CUT6, formatUnits } from '../chains/format';
import { addrShort, POL_STAKING_VENUES, polVenueKey, positiveWei, userWithdrawCall } from '../services/vaultCalls';
import { shortAddress } from './claims';
import { ActivationCallRows, activationRevertText, activationOf } from './EthGoldVaultPanel';
import { Balance, Chips, LiveLine, ResultNote, useVaultAction, useCopied, useEthOwner, useHostAccount, VaultCard, VRow, weiOf } from './parts';
import { useGoldVault } from './useVault';
import { ReviewStep, sendFrozen, useVaultReview } from './review';

const RPC = POLYGON_HOST.rpc;
const HOST = POLYGON_HOST.hostID;

export function PolygonVaultPanel({ core, bridge, onOpenSwap }: { core: string; bridge: string; onOpenSwap?: (pay: string[]) => void }) {
  const { owner = '' } = useEthOwner(core);
  const [refresh, setRefresh] = useState(0);
  const v = useGoldVault(core, bridge, owner, HOST, RPC, refresh);
  const ownerInfo = useHostAccount(owner, RPC, refresh);
  const [panel, setPanel] = useState<'' | 'send' | 'bond'>('');
  const { busy, result, setResult, act } = useVaultAction(() => setRefresh((n) => n + 1));
  const [dest, setDest] = useState('');
  const [amount, setAmount] = useState('');
  const firstLive = POL_STAKING_VENUES.find((x) => x.live);
  const [venue, setVenue] = useState(firstLive?.address ?? '');
  const [copied, copy] = useCopied(1500);
  const activation = activationOf(v.core.data, HOST, owner, core);
  const found = v.found;
  const vault = found?.vault ?? '';

  const account = `${core} ${owner}`;
  const r = useVaultReview({
    account,
    chain: HOST,
    target: `${panel} ${vault} ${panel === 'send' ? dest.trim() : panel === 'bond' ? venue : ''}`,
    inputs: [amount.trim()],
  });
  const ra = useVaultReview({ account, chain: HOST, target: typeof activation === 'object' ? activation.to : '', inputs: [v.core.data?.calldata ?? ''] });

  const reviewProvision = () =>
    ra.review(() => {
      if (typeof activation !== 'object') throw new Error(activation ?? 'no provisioning packet');
      return {
        owner, to: activation.to, data: v.core.data!.calldata, rpc: RPC, symbol: 'POL',
        refuse: (e: string) => {
          const low = e.toLowerCase();
          if (low.includes('revert')) return activationRevertText('Polygon', e);
          if (low.includes('insufficient funds')) return `The Polygon node refused to price the deploy: ${owner} does not hold enough POL for the gas. Nothing was sent. (${e})`;
          return `Could not reach the Polygon node to price the vault deploy, so nothing was sent and no gas was spent. This says nothing about your vault — try again in a moment. (${e})`;
        },
      };
    }, typeof activation === 'object' ? activation.decoded : '');
  const confirmProvision = () =>
    ra.confirm(act, async (tx) => {
      const hash = await sendFrozen(tx);
      setResult({ ok: true, hash, text: 'Polygon vault provisioned' });
    });

  const reviewSend = () => {
    const a = amount.trim();
    const to = dest.trim();
    const wei = positiveWei(a);
    if (!isEthAddress(to) || !wei) return;
    r.review(
      () => ({
        owner, to: vault, data: userWithdrawCall(to, wei), rpc: RPC, symbol: 'POL', fallbackGas: 80000,
        refuse: (e: string) => `The vault refused to send ${a} POL, so nothing was sent and no gas was spent — check it holds that much and that this device owns it. (${e})`,
      }),
      `userWithdraw: ${a} POL from your vault ${addrShort(vault)} to ${to}`,
    );
  };
  const confirmSend = () =>
    r.confirm(act, async (tx) => {
      const a = amount.trim();
      const hash = await sendFrozen(tx);
      setResult({ ok: true, hash, text: `Sent ${a} POL from your vault to ${addrShort(dest.trim())}` });
      setPanel('');
      setDest('');
      setAmount('');
    });

  const reviewBond = () => {
    const a = amount.trim();
    const wei = positiveWei(a);
    if (!wei) return;
    r.review(() => {
      if (!polVenueKey(venue)) {
        throw new Error('Native POL staking is paused — no Polygon-137 venue works right now (Stader instant-pool drained, Ankr is L1-side). Your POL stays in your vault; nothing moved.');
      }
      return {
        owner, to: vault, data: userWithdrawCall(BRIDGE_POOL_EVM_ADDRESS, wei), rpc: RPC, symbol: 'POL',
        refuse: (e: string, revert: boolean) =>
          revert
            ? `The vault refused to move ${a} POL, so nothing was sent and no gas was spent — check the vault holds that much and that this device owns it. (${e})`
            : `Could not reach the Polygon node to price the move, so nothing was sent and no gas was spent. This says nothing about your vault or your POL — try again in a moment. (${e})`,
      };
    }, `userWithdraw: ${a} POL from your vault ${addrShort(vault)} to the Bridge pool, which stakes it into MaticX`);
  };
  const confirmBond = () =>
    r.confirm(act, async (tx) => {
      const a = amount.trim();
      const key = polVenueKey(venue);
      const hash = await sendFrozen(tx);
      setResult({ ok: true, hash, text: `Moved ${a} POL to the pool (${hash}) — staking into MaticX…` });
      try {
        const d = await polDelegateOneStep(found?.identity || core, owner, key, a, hash);
        setResult({ ok: true, hash: d.stake_tx || hash, text: `Staked ${a} POL → Stader MaticX${d.lst_token ? ` (${addrShort(d.lst_token)})` : ''} — now earning yield on Polygon.` });
        setPanel('');
        setAmount('');
      } catch (e) {
        setResult({
          ok: false, hash,
          text: `Your ${a} POL left the vault and is held in the Bridge pool — it is NOT lost — but the stake did not complete (${errorText(e)}). Quote this id to support: ${hash}`,
        });
      }
    });

  const badge = found?.deployed ? 'gold' : found ? 'provision' : '…';
  const toggle = (p: 'send' | 'bond') => {
    r.reset();
    setPanel(panel === p ? '' : p);
    setAmount('');
  };
  const ownerPol = weiOf(ownerInfo);

  return (
    <VaultCard title="POL · host vault" sub="polygon-pos-mainnet" badge={badge} grade={found?.deployed ? 'gold_backed' : 'silver'}>
      {v.core.error ? (
        <p class="vault-note send-err">
          Polygon provisioning unavailable <span class="err-detail">{v.core.error}</span>
        </p>
      ) : !found ? (
        <p class="vault-note muted">deriving your Polygon vault…</p>
      ) : found.deployed ? (
        <>
          <div class="vault-rows">
            <VRow label="Host vault">{shortAddress(vault)}</VRow>
            <VRow label="Controlled by">{shortAddress(found.identity || core)} · Cosmos</VRow>
          </div>
          <LiveLine href={POLYGON_HOST.explorerAddr + vault} text="view on Polygonscan ↗" />
          <div class="vault-balances">
            <Balance label="Spendable" amount={`${busy || found.balance === undefined ? '…' : formatUnits(found.balance, 18, CUT6)} POL`} note="real, withdrawable" />
          </div>
          <div class="vault-actions">
            <button type="button" class="vault-action" disabled={busy} onClick={() => toggle('send')}>
              Send
            </button>
            <button type="button" class="vault-action" onClick={() => copy(vault)}>
              {copied ? 'Copied ✓' : 'Receive'}
            </button>
            <button type="button" class="vault-action" disabled={busy || !onOpenSwap} onClick={() => onOpenSwap?.(['upol'])}>
              Swap
            </button>
            <button type="button" class="vault-action" disabled={busy} onClick={() => toggle('bond')}>
              Bond / Delegate
            </button>
          </div>
          {panel === 'send' ? (
            <div class="vault-panel">
              <div class="modal-label">To address</div>
              <input class="send-input" aria-label="To address" placeholder="0x… recipient on Polygon" value={dest} onInput={(e) => setDest(e.currentTarget.value)} />
              <div class="modal-label">Amount (POL)</div>
              <input class="send-input" aria-label="Amount (POL)" placeholder="0.0" value={amount} onInput={(e) => setAmount(e.currentTarget.value)} />
              <ReviewStep
                r={r}
                chain="Polygon PoS"
                ready={!busy && isEthAddress(dest) && !!positiveWei(amount)}
                label="Send POL"
                busyText="Sending…"
                onReview={reviewSend}
                onConfirm={confirmSend}
              />
            </div>
          ) : null}
          {panel === 'bond' ? (
            <div class="vault-panel">
              <p class="vault-note">
                Bond moves the POL out of your vault: one signature withdraws the amount to the Bridge pool, which stakes it at the chosen venue for your Cosmos identity. Until
                the stake completes the POL is held in the Bridge pool, not in your vault.
                {firstLive ? '' : ' No Polygon venue is live right now, so bonding is off.'}
              </p>
              <div class="modal-label">Venue</div>
              <div class="chain-choose">
                {POL_STAKING_VENUES.map((x) => (
                  <button
                    key={x.name}
                    type="button"
                    class={x.address && x.address === venue ? 'chip chip-on' : x.live ? 'chip' : 'chip chip-off'} aria-pressed={!!x.address && x.address === venue}
                    disabled={!x.live}
                    title={x.note || x.address}
                    onClick={() => setVenue(x.address)}
                  >
                    {x.name} · {x.type === 'lst' ? 'LST' : 'direct'}
                    {x.live ? '' : ' (soon)'}
                  </button>
                ))}
              </div>
              <div class="modal-label">Amount to bond (POL)</div>
              <input class="send-input" aria-label="Amount to bond (POL)" placeholder="0.0" value={amount} onInput={(e) => setAmount(e.currentTarget.value)} />
              <ReviewStep
                r={r}
                chain="Polygon PoS"
                ready={!busy && !!positiveWei(amount) && !!venue}
                label="Bond to venue"
                busyText="Bonding…"
                onReview={reviewBond}
                onConfirm={confirmBond}
              />
            </div>
          ) : null}
          <Chips chips={['withdraw anywhere', 'protocol cannot seize', 'self-custodied from seed']} />
        </>
      ) : (
        <>
          <div class="vault-rows">
            <VRow label="Predicted vault">{shortAddress(vault)}</VRow>
            <VRow label="Controlled by">{shortAddress(core)} · Cosmos</VRow>
            <ActivationCallRows check={activation} />
          </div>
          <p class="vault-note">
            One signature provisions your Polygon vault (same CREATE2 vault as ETH, chain 137). You pay POL gas and keep sole withdraw control.
            {ownerPol !== undefined ? ` Your POL: ${formatUnits(ownerPol, 18, CUT6)}.` : ''}
          </p>
          <ReviewStep
            r={ra}
            chain="Polygon PoS"
            ready={!busy && typeof activation === 'object'}
            label="Provision Polygon vault"
            busyText="Provisioning…"
            onReview={reviewProvision}
            onConfirm={confirmProvision}
          />
        </>
      )}
      <ResultNote result={result} explorerTx={POLYGON_HOST.explorerTx} linkText="view tx ↗" />
    </VaultCard>
  );
}
