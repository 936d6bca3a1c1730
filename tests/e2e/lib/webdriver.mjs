// A small client of the W3C WebDriver protocol, enough to drive WebKit's WebDriver.

export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, capabilities) {
    const value = await command(base, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } });
    return new Session(base, value.sessionId);
  }

  cmd(method, path, body) {
    return command(this.base, method, `/session/${this.id}${path}`, body);
  }

  url() {
    return this.cmd('GET', '/url');
  }
  navigate(url) {
    return this.cmd('POST', '/url', { url });
  }
  execute(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }
  // `script` gets its arguments followed by the callback that ends it.
  executeAsync(script, args = []) {
    return this.cmd('POST', '/execute/async', { script, args });
  }
  setTimeouts(timeouts) {
    return this.cmd('POST', '/timeouts', timeouts);
  }
  findElement(css) {
    return this.cmd('POST', '/element', { using: 'css selector', value: css });
  }
  switchToFrame(element) {
    return this.cmd('POST', '/frame', { id: element });
  }
  switchToTop() {
    return this.cmd('POST', '/frame', { id: null });
  }
  windowHandles() {
    return this.cmd('GET', '/window/handles');
  }
  actions(actions) {
    return this.cmd('POST', '/actions', { actions });
  }
  releaseActions() {
    return this.cmd('DELETE', '/actions');
  }
  screenshot() {
    return this.cmd('GET', '/screenshot');
  }
  delete() {
    return command(this.base, 'DELETE', `/session/${this.id}`);
  }
}

export async function command(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await response.json();
  const value = json.value;
  if (value && typeof value === 'object' && typeof value.error === 'string') {
    throw new WebDriverError(`${method} ${path}: ${value.error}: ${value.message}`);
  }
  return value;
}
