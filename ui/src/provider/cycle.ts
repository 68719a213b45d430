// The automatic provider cycle: fetch the assigned replicas not yet held,
// store them, prove every held one and relay the proofs. Plain code over
// injected commands and clients, so it runs the same in the page and in tests.
import type { Challenge, HeldBlob, StorageProofRequest } from '../native/types';
import type { Assignment } from './coordinator';
import { buildChallenge, normaliseCid, shortCid, thrownText } from './logic';

export const PROVIDER_CYCLE_MS = 60_000;

export interface ProviderActivity {
  /** When the cycle started, ms since the epoch. */
  at: number;
  assigned: number;
  fetched: number;
  proved: number;
  relayed: number;
  note: string;
}

export interface CycleSettings {
  base: string;
  providerId: string;
  token: string;
}

export interface CycleDeps {
  providerDir(): Promise<string>;
  providerList(dir: string): Promise<HeldBlob[]>;
  providerIntakeStore(dir: string, cid: string, dataB64: string): Promise<unknown>;
  providerProve(dir: string, challenge: Challenge): Promise<StorageProofRequest>;
  fetchAssignments(base: string, providerId: string): Promise<Assignment[]>;
  fetchBlob(base: string, hex: string): Promise<string>;
  relayProof(base: string, token: string, proof: StorageProofRequest): Promise<unknown>;
  now(): number;
  random?(): number;
}

export const NOTE_NO_ID = 'set your assigned provider id to start';
export const NOTE_LOCAL = 'proved locally · set a relay token to submit on-chain';

const itemNote = (step: string, cid: string, e: unknown) => `${step} ${shortCid(cid)}: ${thrownText(e).slice(0, 60)}`;

async function heldSet(deps: CycleDeps, dir: string): Promise<Set<string>> {
  return new Set((await deps.providerList(dir)).map((b) => normaliseCid(b.cid)));
}

/** One cycle with the settings given; never throws, every failure ends in the note. */
export async function runCycle(deps: CycleDeps, s: CycleSettings): Promise<ProviderActivity> {
  const act: ProviderActivity = { at: deps.now(), assigned: 0, fetched: 0, proved: 0, relayed: 0, note: '' };
  try {
    const dir = await deps.providerDir();
    if (!s.providerId) {
      act.note = NOTE_NO_ID;
      return act;
    }
    const assignments = await deps.fetchAssignments(s.base, s.providerId);
    act.assigned = assignments.length;
    // Ids are compared in one spelling: an assignment listed in another case
    // or without the prefix is the replica already held.
    let held = await heldSet(deps, dir);
    for (const a of assignments) {
      if (held.has(normaliseCid(a.cid))) continue;
      try {
        const body = await deps.fetchBlob(s.base, normaliseCid(a.cid));
        await deps.providerIntakeStore(dir, a.cid, body);
        act.fetched += 1;
      } catch (e) {
        act.note = itemNote('fetch', a.cid, e);
      }
    }
    held = await heldSet(deps, dir);
    for (const a of assignments) {
      if (!held.has(normaliseCid(a.cid))) continue;
      try {
        const challenge = buildChallenge(a.cid, a.size, a.contract_id, s.providerId, deps.now(), deps.random);
        const proof = await deps.providerProve(dir, challenge);
        act.proved += 1;
        if (s.token) {
          await deps.relayProof(s.base, s.token, proof);
          act.relayed += 1;
        }
      } catch (e) {
        act.note = itemNote('prove', a.cid, e);
      }
    }
    if (!act.note) act.note = s.token ? 'ok' : NOTE_LOCAL;
  } catch (e) {
    act.note = thrownText(e).slice(0, 100);
  }
  return act;
}

export interface Timers {
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

const realTimers: Timers = {
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
};

/**
 * Runs cycles one at a time: a tick or a click while one runs does nothing.
 * While enabled, a cycle runs at once and then every PROVIDER_CYCLE_MS; any
 * change of the settings restarts that period with an immediate cycle.
 */
export class ProviderLoop {
  private running = false;
  private timer: unknown = undefined;
  private enabled = false;
  // What a cycle runs with, and what the timer was last set up for.
  private settings: CycleSettings = { base: '', providerId: '', token: '' };
  private configured: CycleSettings = { ...this.settings };

  constructor(
    private readonly deps: CycleDeps,
    private readonly publish: (a: ProviderActivity) => void,
    private readonly timers: Timers = realTimers,
  ) {}

  get busy(): boolean {
    return this.running;
  }

  /** Starts one cycle with the settings of this moment; false when one is already running. */
  runOnce(): boolean {
    if (this.running) return false;
    this.running = true;
    const settings = { ...this.settings };
    void runCycle(this.deps, settings)
      .then((a) => this.publish(a))
      .finally(() => {
        this.running = false;
      });
    return true;
  }

  /** The settings the next cycle takes, at once (the timer is left alone). */
  use(settings: CycleSettings): void {
    this.settings = { ...settings };
  }

  configure(enabled: boolean, settings: CycleSettings): void {
    const s = this.configured;
    const changed =
      enabled !== this.enabled ||
      settings.base !== s.base ||
      settings.providerId !== s.providerId ||
      settings.token !== s.token;
    this.settings = { ...settings };
    this.configured = { ...settings };
    if (!changed) return;
    this.enabled = enabled;
    this.stop();
    if (!enabled) return;
    this.runOnce();
    this.timer = this.timers.setInterval(() => this.runOnce(), PROVIDER_CYCLE_MS);
  }

  stop(): void {
    if (this.timer !== undefined) this.timers.clearInterval(this.timer);
    this.timer = undefined;
  }
}
