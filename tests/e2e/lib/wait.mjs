// Waiting for a condition instead of sleeping for a guessed time: generous limits, because the tests
// also run on small, busy machines.

export async function waitFor(check, { timeout = 60_000, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
    }
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

// Collects a child stream's text and lets callers wait for a line that matches.
export class LineLog {
  constructor(stream, { echo = null } = {}) {
    this.text = '';
    stream.setEncoding('utf8');
    stream.on('data', (chunk) => {
      this.text += chunk;
      if (echo) echo.write(chunk);
    });
  }

  find(pattern) {
    for (const line of this.text.split('\n')) {
      const m = line.match(pattern);
      if (m) return m;
    }
    return null;
  }

  waitFor(pattern, options = {}) {
    return waitFor(() => this.find(pattern), { what: `a line matching ${pattern}`, ...options });
  }
}
