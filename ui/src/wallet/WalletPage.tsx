import { Placeholder } from '../shell/Placeholder';

export interface WalletPageProps {
  native: boolean;
  nativeAccount: string;
  canSign: boolean;
  input: string;
  setInput: (text: string) => void;
}

export function WalletPage({ native, nativeAccount, canSign, input, setInput }: WalletPageProps) {
  return (
    <>
      {!native && (
        <div class="addr-bar">
          <input
            aria-label="address to watch"
            placeholder="paste any morv1… / zidad1… address to watch"
            value={input}
            spellcheck={false}
            onInput={(e) => setInput((e.currentTarget as HTMLInputElement).value)}
          />
          <button type="button" class="clear" onClick={() => setInput('')}>
            Clear
          </button>
        </div>
      )}
      <Placeholder name="Wallet" account={nativeAccount} native={native} canSign={canSign} />
    </>
  );
}

export default WalletPage;
