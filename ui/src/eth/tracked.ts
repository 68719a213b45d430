// The entry point the send wrapper loads on demand; the tracker is rbf.
export { recordSentTx } from './rbf';
