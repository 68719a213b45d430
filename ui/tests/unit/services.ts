// The page harness's mock node for unit tests of the interface's HTTP
// clients: while started, every https request the code under test makes
// goes over real HTTP to the mock on 127.0.0.1, with the original host in
// the header x-original-host, exactly as the page harness routes Chromium's
// requests. Anything that is not https fails as a network error would.
import { afterAll, afterEach, beforeAll, vi } from 'vitest';
import { startMockNode, type MockNode, type MockReply, type MockRequest } from '../pages/mocknode.mjs';

export type { MockNode, MockReply, MockRequest };

export interface Services {
  node: MockNode;
  /** Every request so far as "METHOD https://host/path?search". */
  seen(): string[];
  /** Answers by exact URL (host, path and query); everything else falls to the mock's defaults. */
  answer(routes: Record<string, MockReply | ((request: MockRequest) => MockReply)>): void;
}

/** Starts the mock for this test file, routes fetch to it, and forgets replies and requests after each test. */
export function useServices(): Services {
  const services = {} as Services;
  let realFetch: typeof fetch;
  beforeAll(async () => {
    const node = await startMockNode();
    realFetch = globalThis.fetch;
    const routed = (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
      const url = new URL(input instanceof Request ? input.url : String(input));
      if (url.protocol !== 'https:') return Promise.reject(new TypeError('fetch failed'));
      const headers = new Headers(init?.headers);
      headers.set('x-original-host', url.hostname);
      return realFetch(`${node.url}${url.pathname}${url.search}`, { ...init, headers });
    };
    vi.stubGlobal('fetch', routed);
    Object.assign(services, {
      node,
      seen: () => node.requests.map((r) => `${r.method} https://${r.host}${r.path}${r.search}`),
      answer(routes) {
        node.reply = (host, url, request) => {
          const route = routes[`https://${host}${url.pathname}${url.search}`];
          return typeof route === 'function' ? route(request) : route;
        };
      },
    } satisfies Services);
  });
  afterEach(() => services.node.reset());
  afterAll(async () => {
    vi.unstubAllGlobals();
    await services.node.close();
  });
  return services;
}
