// The stand-in page embedded until the real interface is built: it shows that the shell's channel
// works (version, a command, events) and nothing more.
const status = document.getElementById('status');
const events = document.getElementById('events');

function shell() {
  if (window.__DESKSHELL__) return window.__DESKSHELL__;
  const token = new URLSearchParams(location.search).get('deskshell_ws');
  if (!token) return null;
  const ws = new WebSocket(`ws://${location.host}/__deskshell__/ws?token=${encodeURIComponent(token)}`);
  const open = new Promise((resolve, reject) => {
    ws.addEventListener('open', resolve, { once: true });
    ws.addEventListener('error', reject, { once: true });
  });
  const pending = new Map();
  const handlers = new Map();
  let next = 1;
  ws.addEventListener('message', (e) => {
    const m = JSON.parse(e.data);
    if (m.type === 'result') {
      const p = pending.get(m.id);
      pending.delete(m.id);
      if (p) (m.ok ? p.resolve(m.value) : p.reject(m.error));
    } else if (m.type === 'event') {
      for (const h of handlers.get(m.event) ?? []) h(m.payload);
    }
  });
  return {
    async invoke(cmd, args = {}) {
      await open;
      const id = next++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        ws.send(JSON.stringify({ type: 'invoke', id, cmd, args }));
      });
    },
    async listen(event, handler) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event).add(handler);
      return () => handlers.get(event).delete(handler);
    },
    async emit(event, payload = null) {
      await open;
      ws.send(JSON.stringify({ type: 'emit', event, payload }));
    },
  };
}

async function main() {
  const api = shell();
  if (!api) {
    status.textContent = 'No shell channel.';
    return;
  }
  for (const name of ['bridge-state', 'post-progress', 'memory-warning', 'check-campaigns', 'check-scheduled-posts']) {
    await api.listen(name, (payload) => {
      const li = document.createElement('li');
      li.textContent = `${name} ${JSON.stringify(payload)}`;
      events.prepend(li);
    });
  }
  const version = await api.invoke('plugin:app|version').catch((e) => `unknown (${e})`);
  status.textContent = `Shell ready, version ${version}.`;
  document.documentElement.dataset.shellReady = 'true';
}

main().catch((e) => {
  status.textContent = `Shell error: ${e}`;
});
