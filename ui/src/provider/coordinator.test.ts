import { afterEach, describe, expect, it, vi } from 'vitest';
import { fetchBlob } from './coordinator';

describe('fetchBlob', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['a hex digest', 'ab12', 'https://c.example/provider/blob/ab12'],
    [
      'a digest from a reply with path characters',
      '../../admin?x=1',
      'https://c.example/provider/blob/..%2F..%2Fadmin%3Fx%3D1',
    ],
  ])('asks for %s as one path segment', async (_name, hex, url) => {
    const f = vi.fn(async () => new Response(new Uint8Array([1, 2, 3])));
    vi.stubGlobal('fetch', f);
    expect(await fetchBlob('https://c.example/provider', hex)).toBe('AQID');
    expect(f).toHaveBeenCalledWith(url);
  });

  it.each(['..', '.'])('asks nothing for the folder move %j', async (hex) => {
    const f = vi.fn(async () => new Response(new Uint8Array([1])));
    vi.stubGlobal('fetch', f);
    await expect(fetchBlob('https://c.example/provider', hex)).rejects.toThrow('invalid path segment');
    expect(f).not.toHaveBeenCalled();
  });
});
