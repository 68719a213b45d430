import { Placeholder } from '../shell/Placeholder';
import type { VaultSession } from './session';

const SCREEN: Record<string, string> = {
  checking: 'Checking the vault…',
  absent: 'No vault on this device yet.',
  locked: 'The vault is locked.',
  'view-only': 'This device can only view this vault.',
  unlocked: 'The vault is unlocked.',
};

export function VaultGate({ session, onExit }: { session: VaultSession; onExit?: () => void }) {
  return (
    <div class="vault-gate" data-vault-state={session.state}>
      <Placeholder name="Vault gate">
        <p class="muted vault-gate-state">{SCREEN[session.state]}</p>
        {onExit && (
          <button type="button" class="btn" onClick={onExit}>
            Back
          </button>
        )}
      </Placeholder>
    </div>
  );
}

export default VaultGate;
