import { afterEach, describe, expect, it, vi } from 'vitest';
import { api } from './api';
import { fetchAttachmentUrl } from './attachments';

afterEach(() => vi.restoreAllMocks());

describe('fetchAttachmentUrl', () => {
  it('fetches a picture once however often it is shown', async () => {
    // Stands in for the service's picture bytes.
    const fetch = vi.spyOn(api, 'fetchAttachment').mockResolvedValue(new Blob(['png']));
    const [first, second] = await Promise.all([fetchAttachmentUrl('a-once'), fetchAttachmentUrl('a-once')]);
    expect(first).toMatch(/^blob:/);
    expect(second).toBe(first);
    expect(await fetchAttachmentUrl('a-once')).toBe(first);
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it('asks again after a failed fetch', async () => {
    const fetch = vi
      .spyOn(api, 'fetchAttachment')
      .mockRejectedValueOnce(new Error('No such picture'))
      .mockResolvedValueOnce(new Blob(['png']));
    await expect(fetchAttachmentUrl('a-retry')).rejects.toThrow('No such picture');
    expect(await fetchAttachmentUrl('a-retry')).toMatch(/^blob:/);
    expect(fetch).toHaveBeenCalledTimes(2);
  });
});
