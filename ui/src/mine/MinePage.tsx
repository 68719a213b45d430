import { Placeholder } from '../shell/Placeholder';

export interface MinePageProps {
  account: string;
  optIn: boolean;
  setOptIn: (on: boolean) => void;
  workerState: string;
  effort: string;
  setEffort: (effort: string) => void;
  isMobile: boolean;
}

export function MinePage({ account, optIn, workerState }: MinePageProps) {
  return (
    <Placeholder name="Mine">
      <p class="muted">
        account: <span class="mono placeholder-account">{account || 'none'}</span> · opt-in {optIn ? 'on' : 'off'} ·{' '}
        {workerState}
      </p>
    </Placeholder>
  );
}

export default MinePage;
