// Mounted beside every page while the vault is not gated; renders nothing.
// Inside the desktop shell, with the vault unlocked and an account, it runs
// one self-stake worker per asset whose host key the wallet holds. Anywhere
// else it makes no request at all. The workers are loaded by the effect, after
// the first page has painted, not with the shell.
import { useEffect } from 'preact/hooks';

export function AutoSelfStake({ account, native, canSign }: { account: string; native: boolean; canSign: boolean }) {
  useEffect(() => {
    if (!native || !canSign || !account) return undefined;
    let live = true;
    let stop: (() => void) | undefined;
    import('./selfStakeWorkers').then(
      (m) => {
        if (live) stop = m.startSelfStakeWorkers(account);
      },
      () => undefined,
    );
    return () => {
      live = false;
      stop?.();
    };
  }, [account, native, canSign]);
  return null;
}
