// The state of one liquidity venue card: the chosen pool asset, the funds a
// deposit can spend and what reached the venue account, the venue channel,
// and the two signed actions (provide: intent then bound deposit; join).
import { useEffect, useState } from 'preact/hooks';
import { addressOn } from '../chains/address';
import { parseAmount } from '../chains/amounts';
import { useBalances } from '../chains/useBalances';
import { formatUnits } from '../chains/format';
import { liquidSubmitLpIntent, signAndBroadcast } from '../native/commands';
import type { ResultLine } from '../dialogs/signing';
import { useSigning } from '../dialogs/useSigning';
import { copyIntent, depositRequest, liquidRequest } from './deposit';
import type { SignRequest } from '../native/types';
import { bondAssetOrDefault, type BondAsset } from '../services/bondAssets';
import { bridgeDepositAddress } from '../services/bridge';
import { fetchIcaInfo } from './icaAddress';
import { useIcaAddress } from './useIcaAddress';
import { MEMO_LIMIT, admitted, buildLpIntent, lpBondMemo, type LiquidIntent } from './intents';
import {
  chainByKey,
  chooseSource,
  isRoutable,
  largestSource,
  maxUnits,
  sumOnChain,
  withTimeout,
  type BondSource,
} from './sources';
import { useBondSources } from './useSources';
import { venueHostAsset, type LiquidityVenue, type VenueLeg } from './venues';

export interface VenueCardProps {
  venue: LiquidityVenue;
  account: string;
  liquidAddress: string;
  nativeShell: boolean;
  canSign: boolean;
}

const word = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** The open channel of the venue account, read again every 15 s; empty until it matches that account. */
function useVenueChannel(liquidAddress: string, host: BondAsset, venueAccount: string, refresh: number) {
  const [channel, setChannel] = useState('');
  useEffect(() => {
    setChannel('');
    if (!liquidAddress) return undefined;
    let live = true;
    const read = () =>
      void fetchIcaInfo(liquidAddress, host).then((info) => {
        if (!live) return;
        const id = typeof info?.channel_id === 'string' ? info.channel_id : '';
        setChannel(info && info.ica_address === venueAccount && id ? id : '');
      });
    read();
    const timer = setInterval(read, 15_000);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [liquidAddress, venueAccount, refresh]);
  return channel;
}

/** What a deposit of the chosen asset can spend, and what already reached the venue account. */
function useVenueFunds(
  leg: VenueLeg,
  account: string,
  host: BondAsset,
  venueAccount: string,
  amountText: string,
  refresh: number,
) {
  const fundingAsset = leg.lpEnabled && leg.bondAssetKey ? bondAssetOrDefault(leg.bondAssetKey) : undefined;
  const { sources, loading } = useBondSources(fundingAsset, account, refresh);
  const routable = sources.filter((s) => s.sourceChain !== 'liquid' && isRoutable(s, undefined, false));
  const largest = largestSource(routable);
  const amountUnits = parseAmount(amountText, leg.decimals);
  const need = amountUnits !== undefined ? BigInt(amountUnits) + 50_000n : undefined;
  const chosen = chooseSource(routable, need, 'list order');
  const total = sources.reduce((s, x) => s + BigInt(x.amount), 0n);
  const delivered = useBalances(host.read, venueAccount);
  const deliveredUnits = leg.venueDenom
    ? (delivered.coins.find((c) => c.denom === leg.venueDenom)?.amount ?? '0')
    : '0';
  const largestUnits = largest ? BigInt(largest.amount) : 0n;
  return {
    sources,
    loading,
    routable,
    largest,
    largestUnits,
    max: maxUnits(largest),
    amountUnits,
    need,
    chosen,
    total,
    deliveredLoading: delivered.loading,
    deliveredUnits,
  };
}

/** Builds the liquidity request and the deposit bound to it, exactly as they will be sent and signed. */
async function provideRequest(p: {
  venue: LiquidityVenue;
  host: BondAsset;
  leg: VenueLeg;
  account: string;
  liquidAddress: string;
  amountUnits: string | undefined;
  chosen: BondSource | undefined;
  sources: BondSource[];
}): Promise<{ intent: LiquidIntent; req: SignRequest }> {
  const { venue, host, leg, account, liquidAddress, amountUnits, chosen, sources } = p;
  const sym = leg.symbol;
  if (amountUnits === undefined) throw new Error(`enter a ${sym} amount to provide`);
  if (!chosen) throw new Error(`no single routable ${sym} source covers this deposit`);
  const built = buildLpIntent({
    venueId: venue.id,
    hostAsset: host,
    leg,
    owner: account,
    liquidAddress,
    amountUnits,
    source: chosen,
    nowMs: Date.now(),
  });
  const key = chosen.sourceChain;
  const chain = chosen.chain;
  if (!chain.rest) throw new Error(`${key} chain unavailable`);
  const to = bridgeDepositAddress(key);
  if (!to) throw new Error(`the ${key} LP deposit relay is not configured`);
  const memo = lpBondMemo({
    messageRoot: built.messageRoot,
    icaPort: `icacontroller-${liquidAddress}`,
    venueId: venue.id,
    ingressChain: chosen.ingressChain,
  });
  if (memo.length > MEMO_LIMIT) throw new Error('LP memo exceeds the chain memo limit');
  const gross = (BigInt(amountUnits) + 50_000n).toString();
  const req = await depositRequest({
    chain,
    key,
    sender: addressOn(account, chain),
    to,
    denom: chosen.denom,
    gross,
    memo,
    held: sumOnChain(sources, chain.id, chosen.denom),
    shortText: `${key} ${sym} is below the deposit plus the source fee`,
    simulateWithin: 12_000,
  });
  return { intent: built, req };
}

/** The pool join from the venue account, refused before signing when it cannot go through. */
async function joinRequest(p: {
  venue: LiquidityVenue;
  leg: VenueLeg;
  liquidAddress: string;
  joinUnits: string | undefined;
  channel: string;
  venueAccount: string;
  deliveredUnits: string;
}): Promise<SignRequest> {
  const { venue, leg, liquidAddress, joinUnits, channel, venueAccount, deliveredUnits } = p;
  const sym = leg.symbol;
  if (!chainByKey('liquid')?.rpc) throw new Error('liquid-1 signing route is unavailable');
  if (joinUnits === undefined) throw new Error(`enter a ${sym} amount to join`);
  if (!leg.venueDenom) throw new Error(`${sym} is not enabled for this venue`);
  if (!channel) throw new Error('your venue account channel is still resolving');
  if (BigInt(joinUnits) > BigInt(deliveredUnits)) throw new Error(`your venue account does not hold that much ${sym}`);
  return liquidRequest(liquidAddress, {
    kind: 'venuejoin',
    channel_id: channel,
    sender_ica: venueAccount,
    pool_id: venue.poolId,
    token_in_denom: leg.venueDenom,
    token_in_amount: joinUnits,
    share_out_min_amount: '1',
  });
}

/** The card's own inputs: the chosen asset, the typed amounts and the copied intent. */
function useVenueInputs(venue: LiquidityVenue) {
  const [legIndex, setLegIndex] = useState(() =>
    Math.max(
      0,
      venue.legs.findIndex((l) => l.lpEnabled),
    ),
  );
  const leg: VenueLeg = venue.legs[legIndex] ?? venue.legs[0];
  const [refresh, setRefresh] = useState(0);
  const [amountText, setAmountText] = useState('');
  const [joinText, setJoinText] = useState('');
  const [intent, setIntent] = useState<LiquidIntent | null>(null);
  const [copyLabel, setCopyLabel] = useState('');

  const chooseLeg = (i: number) => {
    setLegIndex(i);
    setAmountText('');
    setIntent(null);
  };

  const copy = async () => {
    if (!intent) return;
    setCopyLabel(await copyIntent(intent, 'intent copied'));
    setTimeout(() => setCopyLabel(''), 1400);
  };

  return {
    legIndex,
    leg,
    chooseLeg,
    refresh,
    setRefresh,
    reload: () => setRefresh((n) => n + 1),
    amountText,
    setAmountText,
    joinText,
    setJoinText,
    intent,
    setIntent,
    copyLabel,
    setCopyLabel,
    copy,
  };
}

export type VenueState = ReturnType<typeof useLiquidityVenue>;

export function useLiquidityVenue({ venue, account, liquidAddress, nativeShell, canSign }: VenueCardProps) {
  const host = venueHostAsset(venue);
  const hostName = host.hostName;
  const inputs = useVenueInputs(venue);
  const { leg, refresh, amountText, joinText } = inputs;

  const venueAccount = useIcaAddress(liquidAddress, host);
  const channel = useVenueChannel(liquidAddress, host, venueAccount, refresh);
  const funds = useVenueFunds(leg, account, host, venueAccount, amountText, refresh);
  const { sources, routable, amountUnits, need, chosen, total, deliveredUnits, largestUnits } = funds;
  const fmt = (u: bigint | string) => formatUnits(u.toString(), leg.decimals);
  const joinUnits = parseAmount(joinText, leg.decimals);

  const provideBasis = {
    account: liquidAddress,
    chain: chosen?.chain.id ?? '',
    target: `${venue.id} ${leg.symbol}`,
    inputs: [amountText.trim(), chosen?.denom ?? ''],
  };
  const provideSig = useSigning<{ intent: LiquidIntent; req: SignRequest }>(provideBasis);
  const joinSig = useSigning<SignRequest>({
    account: liquidAddress,
    chain: 'liquid',
    target: `${venue.id} ${venue.poolId} ${leg.symbol} ${channel} ${venueAccount}`,
    inputs: [joinText.trim()],
  });
  // One action signs at a time, and the card shows the line of the last one:
  // a refusal as an error, anything else as a note.
  const busy = provideSig.busy === 'broadcast' || joinSig.busy === 'broadcast';
  const line = provideSig.result ?? joinSig.result;
  const error = line && !line.ok ? line.text : '';
  const note = line?.ok ? line.text : '';
  const clearLines = () => {
    provideSig.setResult(undefined);
    joinSig.setResult(undefined);
  };
  const chooseLeg = (i: number) => {
    inputs.chooseLeg(i);
    clearLines();
  };

  const status = routable.length ? 'ready' : funds.loading ? 'checking' : leg.lpEnabled ? 'empty' : 'route pending';
  const canProvide = amountUnits !== undefined && chosen !== undefined && nativeShell && canSign && !busy;

  const reviewProvide = () =>
    provideSig.runReview(
      () => provideRequest({ venue, host, leg, account, liquidAddress, amountUnits, chosen, sources }),
      word,
    );

  const provide = () =>
    provideSig.runConfirm(async ({ intent: built, req }): Promise<ResultLine> => {
      joinSig.setResult(undefined);
      inputs.setCopyLabel('');
      try {
        inputs.setIntent(built);
        provideSig.setResult({ ok: true, pending: true, text: 'Authorizing the request with the wallet vault…' });
        const answer = await withTimeout(
          liquidSubmitLpIntent(built),
          25_000,
          'The native wallet did not return from LP authorization. No deposit was sent; reopen the wallet before retrying.',
        );
        if (!admitted(answer)) {
          throw new Error(
            typeof answer?.raw_log === 'string' && answer.raw_log
              ? answer.raw_log
              : 'the intake did not admit this liquidity request',
          );
        }
        provideSig.setResult({ ok: true, pending: true, text: 'Request admitted — sending your deposit…' });
        const result = await signAndBroadcast(req);
        if (result.code !== 0)
          throw new Error(result.raw_log || `the source chain rejected the deposit (code ${result.code})`);
        inputs.setAmountText('');
        return {
          ok: true,
          pending: Boolean(result.pending),
          text: result.pending
            ? 'Deposit submitted — confirming on-chain. Delivery to your venue account follows.'
            : `Deposit accepted from ${chosen?.sourceChain ?? 'the source chain'}. It now passes through Liquid to CoreForward, then to your own ${hostName} account. Once it arrives, join the pool below.`,
        };
      } catch (e) {
        return { ok: false, text: word(e) };
      }
    });

  const reviewJoin = () =>
    joinSig.runReview(
      () => joinRequest({ venue, leg, liquidAddress, joinUnits, channel, venueAccount, deliveredUnits }),
      word,
    );

  const join = () =>
    joinSig.runConfirm(async (req): Promise<ResultLine> => {
      provideSig.setResult(undefined);
      try {
        const result = await signAndBroadcast(req);
        if (result.code !== 0) throw new Error(result.raw_log || `the pool join was rejected (code ${result.code})`);
        inputs.setJoinText('');
        inputs.setRefresh((n) => n + 1);
        return {
          ok: true,
          pending: Boolean(result.pending),
          text: result.pending
            ? 'Pool join submitted — still confirming on-chain.'
            : `Joined pool #${venue.poolId}. Osmosis credits the shares directly to your own account.`,
        };
      } catch (e) {
        return { ok: false, text: word(e) };
      }
    });

  const split = amountUnits !== undefined && need !== undefined && !chosen && largestUnits < need && total >= need;

  return {
    ...funds,
    ...inputs,
    chooseLeg,
    busy,
    error,
    note,
    hostName,
    sym: leg.symbol,
    fmt,
    channel,
    venueAccount,
    status,
    canProvide,
    split,
    provideSig,
    joinSig,
    reviewProvide,
    provide,
    reviewJoin,
    join,
  };
}
