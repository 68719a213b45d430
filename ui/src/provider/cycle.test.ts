import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Assignment } from './coordinator';
import {
  NOTE_LOCAL,
  NOTE_NO_ID,
  PROVIDER_CYCLE_MS,
  ProviderLoop,
  runCycle,
  type CycleDeps,
  type ProviderActivity,
} from './cycle';
import { normaliseCid } from './logic';

const hex = (c: string) => c.repeat(64);
const BASE = 'https://zidad.morv.example/provider';

/** A provider whose native side is an in-memory blob store and whose coordinator serves `bodies`. */
function fakeProvider(
  assignments: Assignment[] | (() => Promise<Assignment[]>),
  held: { cid: string; size: number }[] = [],
) {
  const blobs = [...held];
  const log: string[] = [];
  const relayed: unknown[] = [];
  const failFetch = new Set<string>();
  const failProve = new Set<string>();
  const deps: CycleDeps = {
    providerDir: async () => {
      log.push('dir');
      return '/data/provider-blobs';
    },
    providerList: async () => {
      log.push('list');
      return blobs.map((b) => ({ ...b }));
    },
    providerIntakeStore: async (_dir, cid, body) => {
      log.push(`store ${cid}`);
      blobs.push({ cid: `sha256:${normaliseCid(cid)}`, size: body.length });
      return body.length;
    },
    providerProve: async (_dir, challenge) => {
      const c = challenge as { cid: string; proof_family: string };
      log.push(`prove ${c.cid}`);
      if (failProve.has(c.cid)) throw 'absent';
      return { Cid: c.cid, ProofFamily: c.proof_family };
    },
    fetchAssignments: async (base, id) => {
      log.push(`assignments ${base} ${id}`);
      return typeof assignments === 'function' ? assignments() : assignments;
    },
    fetchBlob: async (_base, h) => {
      log.push(`blob ${h}`);
      if (failFetch.has(h)) throw new Error('blob 404');
      return 'QUJD';
    },
    relayProof: async (_base, token, proof) => {
      log.push(`relay ${token}`);
      relayed.push(proof);
      return 'tx';
    },
    now: () => 1_700_000_000_000,
  };
  return { deps, log, relayed, blobs, failFetch, failProve };
}

const A = (c: string, size = 2048, cid = `sha256:${hex(c)}`): Assignment => ({ cid, size, contract_id: `k-${c}` });

describe('runCycle', () => {
  it('fetches what is missing, proves every held assignment and relays each proof as the native side made it', async () => {
    // "a" is held under another spelling of the same digest: proved, never fetched.
    const p = fakeProvider([A('a', 10, `SHA256:${hex('A')}`), A('b', 1025)], [{ cid: `sha256:${hex('a')}`, size: 10 }]);
    const act = await runCycle(p.deps, { base: BASE, providerId: 'wallet-1', token: 'tok' });
    expect(act).toEqual({ at: 1_700_000_000_000, assigned: 2, fetched: 1, proved: 2, relayed: 2, note: 'ok' });
    expect(p.log.filter((l) => l.startsWith('blob'))).toEqual([`blob ${hex('b')}`]);
    expect(p.relayed).toEqual([
      { Cid: `SHA256:${hex('A')}`, ProofFamily: 'succinct_pdp' },
      { Cid: `sha256:${hex('b')}`, ProofFamily: 'cryptographic_storage_proof' },
    ]);
    // The next cycle finds both held: nothing is fetched again.
    p.log.length = 0;
    const again = await runCycle(p.deps, { base: BASE, providerId: 'wallet-1', token: 'tok' });
    expect(again.fetched).toBe(0);
    expect(p.log.some((l) => l.startsWith('blob'))).toBe(false);
  });

  it('stops after asking for the directory when no provider id is set', async () => {
    const p = fakeProvider([A('a')]);
    const act = await runCycle(p.deps, { base: BASE, providerId: '', token: 'tok' });
    expect(act.note).toBe(NOTE_NO_ID);
    expect(p.log).toEqual(['dir']);
  });

  it('proves without relaying when no token is set', async () => {
    const p = fakeProvider([A('a')], [{ cid: `sha256:${hex('a')}`, size: 2048 }]);
    const act = await runCycle(p.deps, { base: BASE, providerId: 'wallet-1', token: '' });
    expect(act).toMatchObject({ proved: 1, relayed: 0, note: NOTE_LOCAL });
    expect(p.relayed).toEqual([]);
  });

  it('ends the cycle with the error when the coordinator refuses the assignments', async () => {
    const p = fakeProvider(async () => {
      throw new Error('assignments 503');
    });
    const act = await runCycle(p.deps, { base: BASE, providerId: 'wallet-1', token: 'tok' });
    expect(act).toMatchObject({ assigned: 0, fetched: 0, proved: 0, note: 'Error: assignments 503' });
  });

  it('goes on past a failed fetch or proof, keeping the last failure, and fetches again next cycle', async () => {
    const p = fakeProvider([A('a'), A('b'), A('c')], [{ cid: `sha256:${hex('c')}`, size: 2048 }]);
    p.failFetch.add(hex('a'));
    p.failProve.add(`sha256:${hex('c')}`);
    const act = await runCycle(p.deps, { base: BASE, providerId: 'wallet-1', token: 'tok' });
    expect(act).toMatchObject({ assigned: 3, fetched: 1, proved: 1, relayed: 1 });
    expect(act.note).toBe(`prove cccccccccc…cccccc: absent`);
    p.failProve.clear();
    p.log.length = 0;
    const next = await runCycle(p.deps, { base: BASE, providerId: 'wallet-1', token: 'tok' });
    expect(next.note).toBe('fetch aaaaaaaaaa…aaaaaa: Error: blob 404');
    expect(p.log.filter((l) => l.startsWith('blob'))).toEqual([`blob ${hex('a')}`]);
    expect(next).toMatchObject({ proved: 2, relayed: 2 });
  });
});

describe('ProviderLoop', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  /** A loop whose assignment requests wait until the test lets them go. */
  function gatedLoop() {
    const gates: (() => void)[] = [];
    const p = fakeProvider(() => new Promise<Assignment[]>((ok) => gates.push(() => ok([]))));
    const published: ProviderActivity[] = [];
    const loop = new ProviderLoop(p.deps, (a) => published.push(a));
    const asked = () => p.log.filter((l) => l.startsWith('assignments'));
    const release = async () => {
      await vi.advanceTimersByTimeAsync(0);
      gates.splice(0).forEach((g) => g());
      await vi.advanceTimersByTimeAsync(0);
    };
    return { loop, published, asked, release };
  }
  const settings = { base: BASE, providerId: 'wallet-1', token: '' };

  it('runs at once, then every 60 seconds, never two cycles at a time', async () => {
    const t = gatedLoop();
    t.loop.configure(true, settings);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.asked()).toHaveLength(1);
    // The first cycle hangs across two ticks: neither starts another, nor does a click.
    await vi.advanceTimersByTimeAsync(2 * PROVIDER_CYCLE_MS);
    expect(t.loop.runOnce()).toBe(false);
    expect(t.asked()).toHaveLength(1);
    await t.release();
    expect(t.published).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(PROVIDER_CYCLE_MS - 1);
    expect(t.asked()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.asked()).toHaveLength(2);
    await t.release();
    expect(t.published).toHaveLength(2);
    t.loop.stop();
  });

  it('restarts the period with an immediate cycle when a setting changes, and has no timer while disabled', async () => {
    const t = gatedLoop();
    t.loop.configure(true, settings);
    await t.release();
    await vi.advanceTimersByTimeAsync(30_000);
    t.loop.configure(true, { ...settings, providerId: 'wallet-2' });
    await vi.advanceTimersByTimeAsync(0);
    expect(t.asked()).toEqual([`assignments ${BASE} wallet-1`, `assignments ${BASE} wallet-2`]);
    await t.release();
    // The old period's tick (at 60 s) is gone; the new one comes 60 s after the change.
    await vi.advanceTimersByTimeAsync(PROVIDER_CYCLE_MS - 1);
    expect(t.asked()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.asked()).toHaveLength(3);
    await t.release();
    // The same settings again change nothing.
    t.loop.configure(true, { ...settings, providerId: 'wallet-2' });
    await vi.advanceTimersByTimeAsync(0);
    expect(t.asked()).toHaveLength(3);

    t.loop.configure(false, settings);
    await vi.advanceTimersByTimeAsync(5 * PROVIDER_CYCLE_MS);
    expect(t.asked()).toHaveLength(3);
    // By hand it still runs, with the settings of that moment, even before
    // the timer has been set up for them.
    t.loop.use({ ...settings, providerId: 'wallet-3' });
    expect(t.loop.runOnce()).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.asked()[3]).toBe(`assignments ${BASE} wallet-3`);
    await t.release();
  });
});
