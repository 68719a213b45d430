// Sending a reviewed bond: the intent to the liquid intake, then, once it is
// admitted, the deposit bound to it.
import { useState } from 'preact/hooks';
import { errorText, friendlyChainError } from '../chains/errors';
import type { ResultLine } from '../dialogs/signing';
import { liquidSubmitBondIntent, signAndBroadcast } from '../native/commands';
import { readStoredJson, writeStoredJson } from '../native/storage';
import type { LiquidIntentReceipt, SignRequest } from '../native/types';
import type { BondAsset } from '../services/bondAssets';
import { PENDING_KEY, admitted, validPending, withPending, type LiquidIntent } from '../liquid/intents';
import { shortRef } from '../liquid/sources';
import {
  depositFate,
  readBondRecord,
  recordBeforeSigning,
  sendEnded,
  withFate,
  writeBondRecord,
  type HeldBondRecord,
  type SigningDeposit,
} from '../liquid/bondRecord';
import type { BondRecordState } from './useBondRecord';
import { dropPending } from './usePendingIntents';

const LAST_INTENT_KEY = 'liquid.lastBondIntent';

/** What the intake answered for the last bond sent: the intent, its receipt, or the refusal. */
export interface IntakeOutcome {
  intent: LiquidIntent | null;
  receipt: LiquidIntentReceipt | null;
  intakeError: string;
}
const NO_OUTCOME: IntakeOutcome = { intent: null, receipt: null, intakeError: '' };

/**
 * Submits a reviewed bond: the intent to the intake, then, once admitted, the
 * deposit, whose record is stored before it is signed. `submit` answers the
 * deposit's line (none when the intake refused and nothing was sent).
 */
export function useBondSubmit(
  asset: BondAsset,
  validator: string,
  bonds: BondRecordState,
  onBonded: () => void,
  recount: () => void,
) {
  const [outcome, setOutcome] = useState<IntakeOutcome>(NO_OUTCOME);
  const label = asset.label;
  const failed = (why: string): ResultLine => ({
    ok: false,
    text: `Bond intent recorded, but the ${label} deposit failed: ${why}`,
  });

  const admit = async (built: LiquidIntent): Promise<boolean> => {
    writeStoredJson(LAST_INTENT_KEY, built);
    writeStoredJson(PENDING_KEY, withPending(validPending(readStoredJson<unknown>(PENDING_KEY, [])), built));
    let refusal = '';
    try {
      const answer = await liquidSubmitBondIntent(built);
      if (admitted(answer)) setOutcome((o) => ({ ...o, receipt: answer }));
      else
        refusal = friendlyChainError(
          typeof answer?.raw_log === 'string' && answer.raw_log
            ? answer.raw_log
            : 'the intake did not admit this bond intent',
        );
    } catch (e) {
      refusal = friendlyChainError(e);
    }
    // Admitted or refused, the intent needs no re-sending: a refused one
    // has no deposit waiting on it.
    dropPending(built.messageRoot);
    recount();
    if (refusal) setOutcome((o) => ({ ...o, intakeError: refusal }));
    return !refusal;
  };

  const keep = (next: HeldBondRecord | null) => {
    writeBondRecord(asset.key, next);
    bonds.setRecord(next);
  };

  const pay = async (built: LiquidIntent, req: SignRequest, sender: string): Promise<ResultLine> => {
    const previous = readBondRecord(asset.key);
    const amount = String(built.message.packet.ICAPrincipalUnits);
    const draft: HeldBondRecord = {
      amount,
      validator,
      createdAt: new Date().toISOString(),
      txHash: '',
      pending: true,
      signing: { sender, rest: req.rest, rpc: req.rpc, sequence: String(req.sequence) },
      previous,
    };
    try {
      recordBeforeSigning(asset.key, draft);
    } catch (e) {
      return { ok: false, text: errorText(e) };
    }
    bonds.setRecord(draft);
    try {
      const result = await signAndBroadcast(req);
      const hash = result.txhash ? ` — ${shortRef(result.txhash)}` : '';
      if (result.code === 0) {
        const text = `${result.pending ? `${label} deposit pending block inclusion` : `${label} deposit accepted for your ${asset.hostName} stake`}${hash}`;
        // Followed until a block holds it; while it waits, no new bond is offered.
        const pending = Boolean(result.pending);
        keep({
          amount,
          validator,
          createdAt: draft.createdAt,
          txHash: result.txhash || '',
          pending,
          ...(pending ? { signing: draft.signing, previous } : {}),
        });
        onBonded();
        return { ok: true, text };
      }
      // Refused by the chain: nothing moved, and the record before it is back.
      keep(previous);
      return failed(friendlyChainError(result.raw_log, result.code));
    } catch (e) {
      // The node's mempool and the account's sequence tell whether the deposit went out; unknown, it stays to be checked.
      const fate = await depositFate(draft.signing as SigningDeposit).catch(() => undefined);
      keep(fate ? withFate(draft, fate) : draft);
      const mayHaveGone = !fate || fate.kind !== 'never';
      if (fate && fate.kind !== 'never') onBonded();
      // A deposit that went out, or may have, keeps its line; one that never did is a refusal like any other.
      return { ...failed(friendlyChainError(e)), ...(mayHaveGone ? { pending: true } : {}) };
    } finally {
      sendEnded(asset.key);
    }
  };

  const submit = async (built: LiquidIntent, req: SignRequest, sender: string): Promise<ResultLine | undefined> => {
    setOutcome({ ...NO_OUTCOME, intent: built });
    return (await admit(built)) ? pay(built, req, sender) : undefined;
  };
  return {
    outcome,
    submit,
    clear: () => setOutcome(NO_OUTCOME),
    forgetIntent: () => setOutcome((o) => ({ ...o, intent: null })),
  };
}
