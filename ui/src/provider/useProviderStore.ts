// The provider page's own state: the replica folder and what it holds, the
// hand-run actions on it (store a sample, prove one replica, onboard) with
// their busy mark and failure, and the last proof made by hand.
import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../chains/errors';
import {
  providerDir,
  providerIntakeStore,
  providerList,
  providerOnboardMaterial,
  providerProve,
} from '../native/commands';
import { bytesToBase64 } from '../native/encoding';
import type { HeldBlob, StorageProofRequest } from '../native/types';
import { useClearOnEdit } from '../pageshell/useClearOnEdit';
import { postOnboard } from './coordinator';
import type { ProviderConfig } from './useProviderConfig';
import type { ProviderLoopView } from './useProviderLoop';
import { buildChallenge, sha256Hex } from './logic';

const SAMPLE_BYTES = 4096;

export function useProviderStore(account: string, native: boolean, cfg: ProviderConfig, loop: ProviderLoopView) {
  const [dir, setDir] = useState('');
  const [blobs, setBlobs] = useState<HeldBlob[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [proof, setProof] = useState<{ cid: string; proof: StorageProofRequest } | null>(null);
  // An onboarding or store failure is about the settings it ran with.
  useClearOnEdit(error, () => setError(''), [cfg.base, cfg.providerId, cfg.token]);

  const blobDir = async () => {
    if (dir) return dir;
    const d = await providerDir();
    setDir(d);
    return d;
  };
  const refresh = async () => {
    try {
      setBlobs(await providerList(await blobDir()));
    } catch (e) {
      setError(errorText(e));
    }
  };
  useEffect(() => {
    if (native && cfg.optIn) void refresh();
  }, [native, cfg.optIn, loop.activity]);

  const act = (run: () => Promise<void>) => async () => {
    setError('');
    setBusy(true);
    try {
      await run();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const storeSample = act(async () => {
    const d = await blobDir();
    const bytes = crypto.getRandomValues(new Uint8Array(SAMPLE_BYTES));
    await providerIntakeStore(d, `sha256:${await sha256Hex(bytes)}`, bytesToBase64(bytes));
    await refresh();
  });
  const prove = (b: HeldBlob) =>
    act(async () => {
      setProof(null);
      const p = await providerProve(await blobDir(), buildChallenge(b.cid, b.size, 'wallet-demo', account, Date.now()));
      setProof({ cid: b.cid, proof: p });
    });
  const onboard = act(async () => {
    const material = await providerOnboardMaterial(Math.floor(Date.now() / 1000));
    const token = await postOnboard(cfg.base, material);
    cfg.setProviderId(material.provider_id);
    cfg.setToken(token);
  });

  return { dir, blobs, busy, error, proof, refresh, storeSample, prove, onboard };
}
