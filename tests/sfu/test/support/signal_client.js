// A bare signalling client for protocol-level checks: no media, just the messages.
import WebSocket from 'ws';
import * as lk from '@livekit/protocol';

export class SignalClient {
  static async open(baseUrl, token, query = {}) {
    const q = new URLSearchParams({ access_token: token, protocol: '16', sdk: 'cpp', auto_subscribe: '1', ...query });
    const c = new SignalClient();
    c.ws = new WebSocket(`${baseUrl}/rtc?${q}`);
    c.messages = [];
    c.waiters = [];
    c.ws.on('message', (data) => {
      const msg = lk.SignalResponse.fromBinary(new Uint8Array(data)).message;
      c.messages.push(msg);
      for (const w of [...c.waiters]) w();
    });
    c.closed = new Promise((resolve) => c.ws.on('close', (code, reason) => resolve({ code, reason: reason.toString() })));
    await new Promise((resolve, reject) => {
      c.ws.once('open', resolve);
      c.ws.once('unexpected-response', (req, res) => {
        let body = '';
        res.on('data', (d) => { body += d; });
        res.on('end', () => reject(Object.assign(new Error(`HTTP ${res.statusCode}: ${body}`), { status: res.statusCode, body })));
      });
      c.ws.once('error', reject);
    });
    return c;
  }

  send(kind, value) {
    this.ws.send(new lk.SignalRequest({ message: { case: kind, value } }).toBinary());
  }

  // The first message of a kind (after `from`) that satisfies `pred`, waiting up to `ms`.
  next(kind, { pred = () => true, ms = 3000, from = 0 } = {}) {
    const find = () => this.messages.slice(from).find((m) => m.case === kind && pred(m.value));
    return new Promise((resolve, reject) => {
      const check = () => {
        const m = find();
        if (!m) return false;
        this.waiters = this.waiters.filter((w) => w !== check);
        clearTimeout(timer);
        resolve(m.value);
        return true;
      };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== check);
        reject(new Error(`no ${kind} within ${ms} ms; got ${this.messages.map((m) => m.case).join(',')}`));
      }, ms);
      if (!check()) this.waiters.push(check);
    });
  }

  close() {
    this.ws.terminate();
  }
}
