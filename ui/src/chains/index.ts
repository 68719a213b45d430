export * from './registry';
export * from './denoms';
export * from './address';
export * from './format';
export * from './errors';
export * from './balances';
