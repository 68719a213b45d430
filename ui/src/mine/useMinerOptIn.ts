// Whether the user opted in to mining, kept in local storage.
import { useState } from 'preact/hooks';
import { readStored, writeStored } from '../native/storage';

const OPT_IN_KEY = 'miner.optin';

export function useMinerOptIn(): [boolean, (on: boolean) => void] {
  const [on, setOn] = useState(() => readStored(OPT_IN_KEY) === '1');
  return [
    on,
    (next: boolean) => {
      setOn(next);
      writeStored(OPT_IN_KEY, next ? '1' : '0');
    },
  ];
}
