// Types of mocknode.mjs for the TypeScript unit tests that use it.
export interface MockRequest {
  host: string;
  method: string;
  path: string;
  search: string;
  headers: Record<string, string | string[] | undefined>;
  body: string;
  json: unknown;
}

export interface MockReply {
  status?: number;
  /** The reason phrase; Node's usual one when left out. */
  statusText?: string;
  /** Close the connection without answering. */
  drop?: boolean;
  /** A string goes out as text, anything else as JSON. */
  body?: unknown;
  headers?: Record<string, string>;
}

export interface CosmosMempool {
  open(address: string, opts?: { number?: string; sequence?: number }): void;
  broadcast(tx: { sender: string; sequence: string | number; kind?: string; memo?: string; failsInBlock?: number }): { txhash: string; code: number; raw_log: string; pending: boolean };
  mine(): string[];
  evict(): void;
  waiting(): string[];
  mined(): string[];
  reset(): void;
}

export interface MockNode {
  url: string;
  hits: string[];
  requests: MockRequest[];
  reply: ((host: string, url: URL, request: MockRequest) => MockReply | undefined | Promise<MockReply | undefined>) | undefined;
  /** The Cosmos accounts, mempool and blocks. */
  cosmos: CosmosMempool;
  reset(): void;
  close(): Promise<void>;
}

export function startMockNode(): Promise<MockNode>;
