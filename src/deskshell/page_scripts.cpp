#include "deskshell/page_scripts.hpp"

#include "support/json.hpp"

namespace deskshell {

namespace {

// `send(m)` of either world's script, towards the other: the text goes on `node`, then one event made
// once is dispatched again for each message. Each listener reads the text first, so a send from inside
// one (on a fresh event, as the one in flight cannot be dispatched again) takes nothing from it.
std::string sender_script(const char* event) {
  return std::string("  const reused = new Event('") + event + "');\n" + R"JS(  let sending = false;
  const send = (m) => {
    node.data = m;
    if (sending) {
      node.dispatchEvent(new Event(reused.type));
      return;
    }
    sending = true;
    try { node.dispatchEvent(reused); } finally { sending = false; }
  };)JS";
}

}  // namespace

// The two worlds share the DOM but no script object: they talk through a comment node that only the two
// scripts hold. A message is the node's text, which both worlds read as the same string, and one event
// per direction, made once and dispatched again for every message, tells the other side to read it; a
// new event for each message would cost an object and a script wrapper in each world every time. A
// message channel would do the same, but WebKit routes every port message through its network process
// and back.
// Each text is a head line, then the body: "ID\nCALL" from the page, "rID\nREPLY" and "eNAME\nPAYLOAD"
// to it. The bridge passes calls and replies on whole: the program reads the head and writes the reply's
// own, so a large answer is never copied again on its way to the page.
std::string bridge_world_script() {
  return R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.deskshell;
  if (!handler || window.top !== window) return;
  const text = (e) => (e && typeof e.message === 'string' ? e.message : String(e));
  const stringify = JSON.stringify;
  const node = document.createComment('');
)JS" + sender_script("deskshell-to-page") +
         R"JS(
  node.addEventListener('deskshell-to-shell', () => {
    const m = node.data;
    let reply;
    try { reply = handler.postMessage(m); } catch (err) { reply = Promise.reject(err); }
    reply.then(send, (err) => send('r' + m.slice(0, m.indexOf('\n')) + '\n' + stringify({ ok: false, error: text(err) })));
  });
  // The payload comes as the program's JSON text and goes on as it is.
  Object.defineProperty(window, '__deskshellBridge', {
    value: Object.freeze({ deliver(event, payload) { send('e' + event + '\n' + payload); } }),
  });
  // Whichever of the two scripts runs second completes the hand-over; the page's side cancels the event
  // it took the node from, and the node is never handed out again.
  let handed = false;
  const handOver = () => {
    if (handed) return;
    document.appendChild(node);
    handed = !node.dispatchEvent(new Event('deskshell-channel', { bubbles: true, cancelable: true }));
    node.remove();
    if (handed) window.removeEventListener('deskshell-ready', handOver, true);
  };
  window.addEventListener('deskshell-ready', handOver, true);
  handOver();
})();)JS";
}

std::string page_api_script() {
  return R"JS((() => {
  if (window.__DESKSHELL__ || window.top !== window) return;
  let node = null;
  const queue = [];
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  const text = (e) => (e && typeof e.message === 'string' ? e.message : String(e));
  const stringify = JSON.stringify;
  const parse = JSON.parse;
)JS" + sender_script("deskshell-to-shell") +
         R"JS(

  const onMessage = () => {
    const m = node.data;
    const cut = m.indexOf('\n');
    if (m[0] === 'r') {
      const id = Number(m.slice(1, cut));
      const p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      let r;
      try { r = parse(m.slice(cut + 1)); } catch (err) { r = { ok: false, error: 'unreadable answer: ' + text(err) }; }
      if (r.ok) p.resolve(r.value); else p.reject(r.error);
    } else if (m[0] === 'e') {
      const handlers = listeners.get(m.slice(1, cut));
      if (!handlers) return;
      const payload = parse(m.slice(cut + 1));
      for (const h of [...handlers.values()]) {
        try { h(payload); } catch (err) { setTimeout(() => { throw err; }); }
      }
    }
  };
  const take = (e) => {
    if (node || !(e.target instanceof Comment) || e.target.parentNode !== document) return;
    e.stopImmediatePropagation();
    e.preventDefault();
    node = e.target;
    node.addEventListener('deskshell-to-page', onMessage);
    window.removeEventListener('deskshell-channel', take, true);
    for (const m of queue.splice(0)) send(m);
  };
  window.addEventListener('deskshell-channel', take, true);
  window.dispatchEvent(new Event('deskshell-ready'));

  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    let m;
    try {
      m = id + '\n' + stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (err) {
      reject(text(err));
      return;
    }
    pending.set(id, { resolve, reject });
    if (node) send(m); else queue.push(m);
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
  // The name is quoted as a JSON string. The payload goes as a script string of its JSON text, which the
  // page parses once: valid JSON text holds no raw control character and no raw line break but U+2028
  // and U+2029, which a script string may hold since ES2019, so only quotes and backslashes need a mark.
  std::string script = "window.__deskshellBridge && window.__deskshellBridge.deliver(";
  script += tressival::Json(event).dump();
  script += ", \"";
  script.reserve(script.size() + payload_json.size() + payload_json.size() / 8 + 8);
  for (const char c : payload_json) {
    if (c == '"' || c == '\\') script += '\\';
    script += c;
  }
  script += "\");";
  return script;
}

}  // namespace deskshell
