// The records of every native command, each declared in the file of its
// feature under records/ (named as the native feature folder that reads or
// writes it); imported from here.
export type * from './records/accounts';
export type * from './records/basis';
export type * from './records/cosmos';
export type * from './records/eth';
export type * from './records/liquid';
export type * from './records/miner';
export type * from './records/provider';
export type * from './records/sweep';
export type * from './records/update';
