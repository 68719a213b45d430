import { afterEach, describe, expect, it, vi } from 'vitest';
import { copyText } from './clipboard';

describe('copyText', () => {
  afterEach(() => vi.unstubAllGlobals());
  const withClipboard = (writeText: ((t: string) => Promise<void>) | undefined) =>
    vi.stubGlobal('navigator', { ...navigator, clipboard: writeText ? { writeText } : undefined });

  it('is true once the clipboard took the text', async () => {
    const writeText = vi.fn(async () => undefined);
    withClipboard(writeText);
    expect(await copyText('morv1abc')).toBe(true);
    expect(writeText).toHaveBeenCalledWith('morv1abc');
  });

  it.each([
    ['a refused clipboard and no selection copy', vi.fn(async () => Promise.reject(new Error('denied'))), false],
    ['no clipboard and no selection copy', undefined, false],
    ['no clipboard but a working selection copy', undefined, true],
  ])('%s', async (_name, writeText, selectionWorks) => {
    withClipboard(writeText);
    (document as any).execCommand = vi.fn(() => selectionWorks);
    expect(await copyText('morv1abc')).toBe(selectionWorks);
    expect(document.querySelector('textarea')).toBeNull();
  });
});
