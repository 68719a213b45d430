// The signed liquid intents the staking tab submits: a native-yield bond to a
// host chain's interchain account, and a venue LP intent. Each carries the
// roots of its packet and message in the canonical form the native check
// recomputes, written by the one canonical writer (./canonicalJson).
import { liquidFeeDenom, type BondSource } from './sources';
import { stableValueJson, textRoot, type CanonicalValue } from './canonicalJson';
import { SETUP_RESERVE_UNITS, TIMER_DURATION_HOURS, type BondAsset } from '../services/bondAssets';

export interface LiquidIntent {
  createdAt: string;
  packetRoot: string;
  messageRoot: string;
  message: {
    type: string;
    authority: string;
    packet: Record<string, CanonicalValue>;
    boundary: Record<string, boolean>;
  };
}

/** The integer as a JSON number for an intent; fails when not positive or beyond what a browser number holds exactly. */
export function toIntentNumber(value: bigint | string | number, name: string): number {
  const v = BigInt(value);
  if (v <= 0n) throw new Error(`${name} must be positive`);
  if (v > BigInt(Number.MAX_SAFE_INTEGER)) throw new Error(`${name} is too large for this browser intent`);
  return Number(v);
}

/** The intent text whose digest is a root: no blanks, keys sorted at every depth. */
export const canonicalIntentJson = (value: CanonicalValue): string => stableValueJson(value);

export const intentRoot = (value: CanonicalValue): string => textRoot(canonicalIntentJson(value));

const BOUNDARY = {
  claims_settlement_truth: false,
  mutates_liquid_balance: false,
  claims_core_worth: false,
  claims_bridge_custody: false,
  claims_yield_guarantee: false,
  direct_core_route: false,
};

function rooted(
  type: string,
  authority: string,
  packet: Record<string, CanonicalValue>,
  createdAt: string,
): LiquidIntent {
  const message = { type, authority, packet, boundary: { ...BOUNDARY } };
  return { createdAt, packetRoot: intentRoot(packet), messageRoot: intentRoot(message), message };
}

/** What the deposit funds: the principal, the gross deposit with the setup reserve, and who pays the relayers. */
function fundingTerms(
  source: BondSource,
  amount: bigint,
  handshakeDenom: string,
  id: string,
  [units, gross]: [string, string],
) {
  const liquid = source.ingressChain === 'liquid';
  return {
    BondUnits: toIntentNumber(amount, units),
    SourceChain: source.sourceChain,
    IngressChain: source.ingressChain,
    SourceDenom: source.denom,
    GrossDepositUnits: toIntentNumber(amount + BigInt(SETUP_RESERVE_UNITS), gross),
    EnteringRelayerGasUnits: liquid ? 0 : 25_000,
    LiquidRelayerGasUnits: liquid ? 50_000 : 25_000,
    ICAPrincipalUnits: toIntentNumber(amount, 'ICA principal'),
    HandshakeGasDenom: handshakeDenom,
    HandshakeGasUnits: toIntentNumber(SETUP_RESERVE_UNITS, 'setup reserve'),
    GasEscrowReceiptID: `gas-escrow-${id}`,
  };
}

/** The terms every liquid packet carries the same way. */
function commonTerms(liquidAddress: string, hostId: string) {
  return {
    ICAControllerChain: 'liquid-1',
    CapitalOwner: 'wallet',
    LiquidCompensation: false,
    GasFromBondingIntent: true,
    GasCoversHandshakeOnly: true,
    PacketDeployOnIntent: true,
    HostID: hostId,
    ICAControllerPortID: `icacontroller-${liquidAddress}`,
    WalletDerivationID: `${liquidAddress}/${hostId}/0`,
    InterchainAccountID: `ica-${liquidAddress}-${hostId}-0`,
    TimerDurationHours: TIMER_DURATION_HOURS,
    RenewalRequired: true,
    AutoRenewUntilICAOpen: true,
    ExpirationAllowed: false,
    AutoReturnToSandbox: true,
    ClaimsSettlementTruth: false,
    MutatesLiquidBalance: false,
    ClaimsBridgeCustody: false,
    ClaimsYieldGuarantee: false,
    DirectCoreRoute: false,
  };
}

export interface BondIntentInput {
  asset: BondAsset;
  owner: string;
  liquidAddress: string;
  /** Base units; undefined when nothing valid was typed. */
  amountUnits: string | undefined;
  source: BondSource | undefined;
  validator: string;
  connectionId: string;
  configured: boolean;
  nowMs: number;
}

export function buildBondIntent(input: BondIntentInput): LiquidIntent {
  const { asset, owner, liquidAddress, amountUnits, source, nowMs } = input;
  if (!amountUnits) throw new Error(`enter a ${asset.label} amount to bond`);
  if (!source) throw new Error(`one supported ${asset.label} source must cover the bond plus the setup reserve`);
  if (!liquidAddress) throw new Error('could not derive the Liquid wallet address');
  if (!input.configured) throw new Error('Liquid staking is not configured yet');
  const createdAt = new Date(nowMs).toISOString();
  const id = `${liquidAddress.slice(0, 12)}-${nowMs.toString(36)}`;
  const amount = BigInt(amountUnits);
  const packet: Record<string, CanonicalValue> = {
    PacketID: `bond-ica-${id}`,
    BondingIntentID: `bond-intent-${id}`,
    Owner: owner,
    LiquidWalletAddress: liquidAddress,
    LiquidAtomDenom: asset.denom,
    ...fundingTerms(source, amount, asset.denom, id, ['bond amount', 'gross bond deposit']),
    ...commonTerms(liquidAddress, asset.hostId),
    ICAConnectionID: input.connectionId.trim(),
    ValidatorAddress: input.validator.trim(),
    TimerActivationReceiptID: `timer-${id}`,
    ReasonTag: 'native_yield_bond_intent_ica_packet',
  };
  return rooted('liquid.native_yield.v1.RecordBondIntentICAPacket', liquidAddress, packet, createdAt);
}

export interface LpLeg {
  symbol: string;
  decimals: number;
  lpEnabled: boolean;
  assetDenom?: string;
  coreForwardRouteId?: string;
  venueDenom?: string;
  bondAssetKey?: string;
  liquidDenom?: string;
}

export interface LpIntentInput {
  venueId: string;
  hostAsset: BondAsset;
  leg: LpLeg;
  owner: string;
  liquidAddress: string;
  amountUnits: string;
  source: BondSource;
  nowMs: number;
}

export function buildLpIntent(input: LpIntentInput): LiquidIntent {
  const { leg, hostAsset, liquidAddress, source, nowMs } = input;
  if (!leg.lpEnabled || !leg.assetDenom || !leg.coreForwardRouteId) {
    throw new Error(
      `${leg.symbol} liquidity is not enabled yet — assets open one at a time as their delivery routes go live`,
    );
  }
  if (!liquidAddress) throw new Error('could not derive the Liquid wallet address');
  const createdAt = new Date(nowMs).toISOString();
  const id = `${liquidAddress.slice(-8)}-${nowMs}`;
  const amount = BigInt(input.amountUnits);
  const packet: Record<string, CanonicalValue> = {
    PacketID: `lp-ica-${id}`,
    BondingIntentID: `lp-intent-${id}`,
    Owner: input.owner,
    LiquidWalletAddress: liquidAddress,
    AddToPoolNoSwap: true,
    VenueID: input.venueId,
    AssetDenom: leg.assetDenom,
    CoreForwardRouteID: leg.coreForwardRouteId,
    ...fundingTerms(source, amount, leg.assetDenom, id, ['liquidity amount', 'gross liquidity deposit']),
    ...commonTerms(liquidAddress, hostAsset.hostId),
    ICAConnectionID: hostAsset.defaultIcaConnectionId,
    TimerActivationReceiptID: `timer-${id}`,
    ReasonTag: 'venue_lp_bond_intent_addtopoolnoswap',
  };
  return rooted('liquid.venue.v1.RecordVenueLPBondIntent', liquidAddress, packet, createdAt);
}

export interface LpBondMemoFields {
  messageRoot: string;
  icaPort: string;
  venueId: string;
  ingressChain: string;
}

/** The memo binding a liquidity deposit to its intent: compact JSON, keys in this order. */
export function lpBondMemo({ messageRoot, icaPort, venueId, ingressChain }: LpBondMemoFields): string {
  return JSON.stringify({
    type: 'liquid_venue_lp_bond',
    message_root: messageRoot,
    ica_port: icaPort,
    venue_id: venueId,
    ingress_chain: ingressChain,
  });
}

/** The longest memo a deposit may carry. */
export const MEMO_LIMIT = 256;
/** Gas limit and fee of transactions signed on the liquid chain. */
export const LIQUID_TX = { gasLimit: '400000', feeAmount: '0', feeDenom: liquidFeeDenom } as const;

// Intents the intake has not admitted yet, kept for re-sending.
export const PENDING_KEY = 'liquid.pendingBondIntents';
export const PENDING_LIMIT = 8;

/** The list with the intent appended last (replacing one of the same messageRoot), cut to its last 8. */
export function withPending(list: readonly LiquidIntent[], intent: LiquidIntent): LiquidIntent[] {
  return [...list.filter((i) => i.messageRoot !== intent.messageRoot), intent].slice(-PENDING_LIMIT);
}

/** The stored entries that can be re-sent: those whose messageRoot is a text. */
export function validPending(stored: unknown): LiquidIntent[] {
  return Array.isArray(stored)
    ? (stored.filter(
        (i) => i && typeof i === 'object' && typeof (i as LiquidIntent).messageRoot === 'string',
      ) as LiquidIntent[])
    : [];
}

/** The intake took the intent (now or before). */
export const admitted = (receipt: unknown): boolean => {
  const r = receipt as { accepted?: unknown; duplicate?: unknown } | null;
  return Boolean(r && (r.accepted === true || r.duplicate === true));
};
