#include "deskshell/page_scripts.hpp"

#include "support/json.hpp"

namespace deskshell {

std::string bridge_world_script() {
  return R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.deskshell;
  if (!handler || window.top !== window) return;
  const channel = new MessageChannel();
  const port = channel.port1;
  const text = (e) => (e && typeof e.message === 'string' ? e.message : String(e));
  port.onmessage = (e) => {
    const m = e.data;
    if (!m || m.type !== 'invoke') return;
    let message;
    try {
      message = JSON.stringify({ cmd: m.cmd, args: m.args === undefined ? {} : m.args });
    } catch (err) {
      port.postMessage({ type: 'result', id: m.id, reply: JSON.stringify({ ok: false, error: text(err) }) });
      return;
    }
    handler.postMessage(message).then(
      (reply) => port.postMessage({ type: 'result', id: m.id, reply }),
      (err) => port.postMessage({ type: 'result', id: m.id, reply: JSON.stringify({ ok: false, error: text(err) }) }));
  };
  Object.defineProperty(window, '__deskshellBridge', {
    value: Object.freeze({ deliver(event, payload) { port.postMessage({ type: 'event', event, payload }); } }),
  });
  window.postMessage({ deskshellPort: true }, '*', [channel.port2]);
})();)JS";
}

std::string page_api_script() {
  return R"JS((() => {
  if (window.__DESKSHELL__ || window.top !== window) return;
  let port = null;
  const queue = [];
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  const text = (e) => (e && typeof e.message === 'string' ? e.message : String(e));

  const onMessage = (e) => {
    const m = e.data;
    if (!m) return;
    if (m.type === 'result') {
      const p = pending.get(m.id);
      if (!p) return;
      pending.delete(m.id);
      let r;
      try { r = JSON.parse(m.reply); } catch (err) { r = { ok: false, error: 'unreadable answer: ' + text(err) }; }
      if (r.ok) p.resolve(r.value); else p.reject(r.error);
    } else if (m.type === 'event') {
      const handlers = listeners.get(m.event);
      if (!handlers) return;
      for (const h of [...handlers.values()]) {
        try { h(m.payload); } catch (err) { setTimeout(() => { throw err; }); }
      }
    }
  };
  window.addEventListener('message', (e) => {
    if (port || e.source !== window || !e.data || e.data.deskshellPort !== true || e.ports.length !== 1) return;
    e.stopImmediatePropagation();
    port = e.ports[0];
    port.onmessage = onMessage;
    for (const m of queue.splice(0)) port.postMessage(m);
  }, true);

  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    const m = { type: 'invoke', id, cmd: String(cmd), args: args === undefined ? {} : args };
    try {
      if (port) port.postMessage(m); else { structuredClone(m); queue.push(m); }
    } catch (err) {
      pending.delete(id);
      reject(text(err));
    }
  });
  const listen = async (event, handler) => {
    if (typeof handler !== 'function') throw 'listen needs a handler function';
    const id = await invoke('plugin:event|listen', { event });
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return () => {
      const handlers = listeners.get(event);
      if (!handlers || !handlers.delete(id)) return;
      if (handlers.size === 0) listeners.delete(event);
      invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
    };
  };
  const emit = (event, payload) =>
    invoke('plugin:event|emit', { event, payload: payload === undefined ? null : payload }).then(() => undefined);

  Object.defineProperty(window, '__DESKSHELL__', {
    value: Object.freeze({ invoke, listen, emit }), writable: false, configurable: false, enumerable: false,
  });
})();)JS";
}

std::string event_delivery_script(const std::string& event, const std::string& payload_json) {
  // The payload is JSON text, which is a valid script expression; the name is quoted as a JSON string.
  return "window.__deskshellBridge && window.__deskshellBridge.deliver(" + tressival::Json(event).dump() +
         ", " + payload_json + ");";
}

}  // namespace deskshell
