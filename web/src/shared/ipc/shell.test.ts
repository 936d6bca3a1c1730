import { loopbackSocketUrl, SHELL_CONNECTION_CLOSED, WebSocketShell, type SocketLike } from './shell';

class FakeSocket implements SocketLike {
  readyState = 0;
  sent: unknown[] = [];
  onopen: ((ev: Event) => void) | null = null;
  onmessage: ((ev: MessageEvent) => void) | null = null;
  onclose: ((ev: CloseEvent) => void) | null = null;
  onerror: ((ev: Event) => void) | null = null;
  send(data: string) {
    this.sent.push(JSON.parse(data));
  }
  close() {}
  open() {
    this.readyState = 1;
    this.onopen?.(new Event('open'));
  }
  deliver(frame: object) {
    this.onmessage?.(new MessageEvent('message', { data: JSON.stringify(frame) }));
  }
  drop() {
    this.readyState = 3;
    this.onclose?.(new CloseEvent('close'));
  }
}

describe('loopback transport', () => {
  it('is chosen only when the page address carries a token, on the page host', () => {
    expect(
      loopbackSocketUrl({ search: '?deskshell_ws=a%2Fb', host: '127.0.0.1:4100', protocol: 'http:' }),
    ).toBe('ws://127.0.0.1:4100/__deskshell__/ws?token=a%2Fb');
    expect(loopbackSocketUrl({ search: '', host: '127.0.0.1:4100', protocol: 'http:' })).toBeNull();
  });

  it('queues calls until the socket opens and matches answers by id', async () => {
    const socket = new FakeSocket();
    const shell = new WebSocketShell(socket);
    const a = shell.invoke('get_config');
    const b = shell.invoke('login', { credentials: { email: 'e' } });
    expect(socket.sent).toEqual([]);
    socket.open();
    expect(socket.sent).toEqual([
      { type: 'invoke', id: 1, cmd: 'get_config', args: {} },
      { type: 'invoke', id: 2, cmd: 'login', args: { credentials: { email: 'e' } } },
    ]);
    socket.deliver({ type: 'result', id: 2, ok: false, error: 'Invalid login credentials' });
    socket.deliver({ type: 'result', id: 1, ok: true, value: { backendUrl: 'x' } });
    await expect(a).resolves.toEqual({ backendUrl: 'x' });
    await expect(b).rejects.toBe('Invalid login credentials');
  });

  it('delivers events to listeners until they unlisten, and sends page emits to the program', async () => {
    const socket = new FakeSocket();
    const shell = new WebSocketShell(socket);
    socket.open();
    const seen: unknown[] = [];
    const unlisten = await shell.listen('bridge-state', (p) => seen.push(p));
    socket.deliver({ type: 'event', event: 'bridge-state', payload: { state: 'CONNECTED' } });
    socket.deliver({ type: 'event', event: 'other', payload: 1 });
    unlisten();
    socket.deliver({ type: 'event', event: 'bridge-state', payload: { state: 'DISCONNECTED' } });
    expect(seen).toEqual([{ state: 'CONNECTED' }]);
    await shell.emit('post-progress', { n: 1 });
    expect(socket.sent).toEqual([{ type: 'emit', event: 'post-progress', payload: { n: 1 } }]);
  });

  it('fails pending and later calls when the connection closes', async () => {
    const socket = new FakeSocket();
    const shell = new WebSocketShell(socket);
    socket.open();
    const pending = shell.invoke('fetch_listings', { params: {} });
    socket.drop();
    await expect(pending).rejects.toBe(SHELL_CONNECTION_CLOSED);
    await expect(shell.invoke('get_config')).rejects.toBe(SHELL_CONNECTION_CLOSED);
  });

  it('ignores frames it cannot read and answers for unknown ids', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const socket = new FakeSocket();
    const shell = new WebSocketShell(socket);
    socket.open();
    const call = shell.invoke('get_config');
    socket.onmessage?.(new MessageEvent('message', { data: 'not json' }));
    socket.deliver({ type: 'result', id: 99, ok: true, value: 1 });
    socket.deliver({ type: 'result', id: 1, ok: true, value: 2 });
    await expect(call).resolves.toBe(2);
  });
});
