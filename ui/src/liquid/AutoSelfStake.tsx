// The automatic self-stake of the liquid staking feature; it acts only with
// native, canSign and an account. Not active in this build.
export function AutoSelfStake(_props: { account: string; native: boolean; canSign: boolean }) {
  return null;
}
