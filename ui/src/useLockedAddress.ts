// The active account's address while the vault is locked, read from the plain
// accounts file (no password needed), so that the shell can draw the home
// for it behind the gate while an unlock is derived. Nothing is read for that
// account and nothing of it is shown until the unlock has answered.
import { useEffect, useState } from 'preact/hooks';
import { viewAddress } from './native/commands';
import { CORE_PREFIX } from './vault/session';

/** The address while `locked` holds (read each time it starts to), else empty; empty when it cannot be read. */
export function useLockedAddress(locked: boolean): string {
  const [address, setAddress] = useState('');
  useEffect(() => {
    setAddress('');
    let live = locked;
    if (live)
      viewAddress(CORE_PREFIX).then(
        (a) => live && setAddress(a),
        () => undefined,
      );
    return () => {
      live = false;
    };
  }, [locked]);
  return address;
}
