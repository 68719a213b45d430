// The state of a read kept together with the inputs it was read for.
import { useEffect, useState } from 'preact/hooks';

/** Keeps the state of the inputs it was read for; a late result for older inputs is dropped. */
export function useKeyed<T>(key: string, initial: () => T, read: (set: (s: T) => void) => (() => void) | void): T {
  const [held, setHeld] = useState<{ key: string; state: T }>(() => ({ key, state: initial() }));
  useEffect(() => {
    let live = true;
    setHeld({ key, state: initial() });
    read((state) => {
      if (live) setHeld({ key, state });
    });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return held.key === key ? held.state : initial();
}
