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

export function MinePage({ workerState }: MinePageProps) {
  return (
    <Placeholder name="Mine">
      <p class="muted">{workerState}</p>
    </Placeholder>
  );
}

export default MinePage;
