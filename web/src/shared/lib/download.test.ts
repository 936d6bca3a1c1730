import { waitFor } from '@testing-library/react';

import { installEventShell } from '../../test/eventShell';
import { dataUrlBlob, DOWNLOAD_FAILED, DOWNLOAD_FINISHED, saveFile, type DownloadNotice } from './download';

const { send } = installEventShell();

const urls: string[] = [];
const revoked: string[] = [];
const clicked: { href: string; download: string }[] = [];

beforeEach(() => {
  urls.length = 0;
  revoked.length = 0;
  clicked.length = 0;
  let n = 0;
  Object.defineProperty(URL, 'createObjectURL', {
    configurable: true,
    value: () => {
      n += 1;
      urls.push(`blob:test/${n}`);
      return `blob:test/${n}`;
    },
  });
  Object.defineProperty(URL, 'revokeObjectURL', {
    configurable: true,
    value: (url: string) => revoked.push(url),
  });
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    clicked.push({ href: this.getAttribute('href') ?? '', download: this.download });
  });
});
afterEach(() => vi.restoreAllMocks());

function notices(): { notify: DownloadNotice; seen: [string, string][] } {
  const seen: [string, string][] = [];
  return { notify: (message, type) => seen.push([message, type]), seen };
}

describe('saveFile', () => {
  it('offers the data under its name and tells where the shell saved it', async () => {
    const { notify, seen } = notices();
    await saveFile(new Blob(['a,b\n']), 'listings-export-2026-12-16.csv', notify);
    expect(clicked).toEqual([{ href: 'blob:test/1', download: 'listings-export-2026-12-16.csv' }]);
    expect(revoked).toEqual([]);
    send(DOWNLOAD_FINISHED, {
      suggestedName: 'listings-export-2026-12-16.csv',
      fileName: 'listings-export-2026-12-16 (1).csv',
      path: '/home/agent/Downloads/listings-export-2026-12-16 (1).csv',
    });
    expect(seen).toEqual([['Saved listings-export-2026-12-16 (1).csv to /home/agent/Downloads', 'success']]);
    expect(revoked).toEqual(['blob:test/1']);
  });

  it('settles downloads of one name in the order they started, each with its own notice', async () => {
    const first = notices();
    const second = notices();
    await saveFile(new Blob(['1']), 'tressival-settings.json', first.notify);
    await saveFile(new Blob(['2']), 'tressival-settings.json', second.notify);
    send(DOWNLOAD_FAILED, { suggestedName: 'tressival-settings.json', error: 'No space left on device' });
    send(DOWNLOAD_FINISHED, {
      suggestedName: 'tressival-settings.json',
      fileName: 'tressival-settings.json',
      path: '/tmp/dl/tressival-settings.json',
    });
    expect(first.seen).toEqual([
      ['Could not save tressival-settings.json: No space left on device', 'error'],
    ]);
    expect(second.seen).toEqual([['Saved tressival-settings.json to /tmp/dl', 'success']]);
    expect(revoked).toEqual(['blob:test/1', 'blob:test/2']);
  });

  it('shows an outcome that matches no download of its own rather than drop it', async () => {
    const { notify, seen } = notices();
    await saveFile(new Blob(['x']), 'card.png', notify);
    send(DOWNLOAD_FAILED, { suggestedName: 'other.png', error: 'the download failed' });
    expect(seen).toEqual([['Could not save other.png: the download failed', 'error']]);
    // The download of its own still waits for its outcome.
    send(DOWNLOAD_FINISHED, { suggestedName: 'card.png', fileName: 'card.png', path: '/card.png' });
    await waitFor(() => expect(seen).toHaveLength(2));
    expect(seen[1]).toEqual(['Saved card.png to /', 'success']);
  });
});

describe('dataUrlBlob', () => {
  it.each([
    ['data:image/png;base64,iVBORw0K', 'image/png', [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a]],
    ['data:text/plain,a%20b%2C', 'text/plain', [0x61, 0x20, 0x62, 0x2c]],
    ['data:;base64,AAE=', '', [0x00, 0x01]],
  ])('%s holds its bytes and type', async (url, type, bytes) => {
    const blob = dataUrlBlob(url);
    expect(blob.type).toBe(type);
    expect([...new Uint8Array(await blob.arrayBuffer())]).toEqual(bytes);
  });
});
