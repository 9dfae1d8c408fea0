/*
 * Builds one JavaScript text per window: an immediately called function holding three constants,
 * the web channel client and the bridge source, in that order. When run, it replaces fetch,
 * defines __MORVO__ and polls until Qt's transport appears; calls made earlier wait in a queue.
 * After that, invoke keeps its promise under a call number, and the native reply carrying that
 * number settles it. Raw bodies are announced first, then sent as base64 pieces.
 */
#include "platform/shell/qt/bridge_script.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QtGlobal>

namespace morvo::platform::shell {

namespace {

// Runs in the page's main world at document creation. Wrapped in a function so that nothing
// but __MORVO__ (and the fetch shim) reaches the page's globals.
constexpr char kBridgeSource[] = R"JS(
  if (window.__MORVO__ || location.origin !== ORIGIN) return;

  // fetch() of our own scheme through XHR; every other address goes to the real fetch.
  const realFetch = window.fetch.bind(window);
  const typeByExtension = { html: 'text/html', js: 'text/javascript', mjs: 'text/javascript',
    css: 'text/css', svg: 'image/svg+xml', wasm: 'application/wasm', json: 'application/json' };
  window.fetch = function (input, init) {
    let url;
    try {
      url = new URL(input instanceof Request ? input.url : String(input), location.href);
    } catch (e) {
      return realFetch(input, init);
    }
    if (url.origin !== ORIGIN) return realFetch(input, init);
    const method = ((init && init.method) || (input instanceof Request ? input.method : 'GET')).toUpperCase();
    return new Promise((resolve, reject) => {
      const xhr = new XMLHttpRequest();
      xhr.open(method, url.href, true);
      xhr.responseType = 'arraybuffer';
      xhr.onload = () => {
        const headers = new Headers();
        for (const line of xhr.getAllResponseHeaders().trim().split(/[\r\n]+/)) {
          const colon = line.indexOf(':');
          if (colon > 0) headers.append(line.slice(0, colon).trim(), line.slice(colon + 1).trim());
        }
        if (!headers.has('content-type')) {
          const ext = url.pathname.split('.').pop();
          if (typeByExtension[ext]) headers.set('content-type', typeByExtension[ext]);
        }
        const status = xhr.status >= 200 && xhr.status <= 599 ? xhr.status : 200;
        resolve(new Response(xhr.response, { status, headers }));
      };
      xhr.onerror = () => reject(new TypeError('Failed to fetch'));
      xhr.onabort = () => reject(new DOMException('The operation was aborted.', 'AbortError'));
      const signal = (init && init.signal) || (input instanceof Request ? input.signal : null);
      if (signal) {
        if (signal.aborted) { reject(new DOMException('The operation was aborted.', 'AbortError')); return; }
        signal.addEventListener('abort', () => xhr.abort());
      }
      xhr.send(init && init.body != null ? init.body : null);
    });
  };

  const pending = new Map();
  const listeners = new Map();
  const channels = new Map();
  const closeHandlers = new Set();
  const waiting = [];
  let nextCall = 1;
  let nextChannel = 1;
  let bridge = null;

  function whenReady(fn) { if (bridge) fn(bridge); else waiting.push(fn); }
  // Base64 by table into ASCII bytes, two letters (twelve bits) per store: a tenth of the time
  // of btoa over a string built from the bytes.
  const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const letter = new Uint8Array(64);
  for (let i = 0; i < 64; i++) letter[i] = BASE64.charCodeAt(i);
  const letterPair = new Uint16Array(4096);
  const pairBytes = new Uint8Array(letterPair.buffer);
  for (let i = 0; i < 4096; i++) { pairBytes[2 * i] = letter[i >> 6]; pairBytes[2 * i + 1] = letter[i & 63]; }
  const ascii = new TextDecoder();
  function toBase64(bytes) {
    const n = bytes.length;
    const whole = n - n % 3;
    const out = new Uint8Array(Math.ceil(n / 3) * 4);
    const pairs = new Uint16Array(out.buffer);
    let p = 0;
    for (let i = 0; i < whole; i += 3) {
      const v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
      pairs[p++] = letterPair[v >> 12];
      pairs[p++] = letterPair[v & 4095];
    }
    let o = 2 * p;
    if (n - whole > 0) {
      const v = (bytes[whole] << 16) | (n - whole > 1 ? bytes[whole + 1] << 8 : 0);
      out[o++] = letter[v >> 18];
      out[o++] = letter[(v >> 12) & 63];
      out[o++] = n - whole > 1 ? letter[(v >> 6) & 63] : 61;
      out[o++] = 61;
    }
    return ascii.decode(out);
  }
  function fromBase64(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }
  function report(error) { console.error(error); }

  function connect() {
    if (!(window.qt && window.qt.webChannelTransport)) { setTimeout(connect, 5); return; }
    new QWebChannel(window.qt.webChannelTransport, (webChannel) => {
      const b = webChannel.objects.morvo;
      b.reply.connect((id, ok, value) => {
        const call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        const parsed = JSON.parse(value);
        if (ok) call.resolve(parsed); else call.reject(parsed);
      });
      b.shellEvent.connect((name, payload) => {
        const set = listeners.get(name);
        if (!set) return;
        const parsed = JSON.parse(payload);
        for (const handler of [...set]) { try { handler(parsed); } catch (e) { report(e); } }
      });
      b.channelMessage.connect((id, binary, data) => {
        const onMessage = channels.get(id);
        if (!onMessage) return;
        try { onMessage(binary ? fromBase64(data) : JSON.parse(data)); } catch (e) { report(e); }
      });
      b.closeRequested.connect(() => {
        let prevented = false;
        const event = { preventDefault() { prevented = true; } };
        for (const handler of [...closeHandlers]) { try { handler(event); } catch (e) { report(e); } }
        if (!prevented) b.confirmClose();
      });
      bridge = b;
      b.ready();
      for (const fn of waiting.splice(0)) fn(b);
    });
  }

  // A raw body travels in pieces of this many bytes (a third more as base64), at most
  // BODY_AHEAD of them unacknowledged: each piece holds the page and the shell's main thread for
  // a millisecond or two, so other calls slip in between, and the native side refuses a body on
  // its announced length before a piece is sent.
  const BODY_PIECE = 64 * 1024;
  const BODY_AHEAD = 4;

  function sendBody(b, id, name, bytes) {
    b.beginBody(id, name, bytes.length, (accepted) => {
      if (!accepted) return;  // answered already: refused, or the page is not ours
      let next = 0;
      let unacknowledged = 0;
      const more = () => {
        while (unacknowledged < BODY_AHEAD && next < bytes.length) {
          const offset = next;
          next = Math.min(bytes.length, offset + BODY_PIECE);
          unacknowledged++;
          b.bodyChunk(id, offset, toBase64(bytes.subarray(offset, next)), (going) => {
            unacknowledged--;
            if (going) more(); else next = bytes.length;
          });
        }
      };
      more();
    });
  }

  function invoke(name, args) {
    return new Promise((resolve, reject) => {
      let bytes = null;
      let payload;
      try {
        if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
          // Read as the pieces go, not copied first: a minute of clip is megabytes.
          bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
            : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        } else {
          payload = JSON.stringify(args === undefined ? {} : args);
        }
      } catch (e) {
        reject(String(e && e.message || e));
        return;
      }
      const id = nextCall++;
      pending.set(id, { resolve, reject });
      whenReady((b) => {
        if (bytes) sendBody(b, id, String(name), bytes);
        else b.invoke(id, String(name), payload);
      });
    });
  }

  function listen(event, handler) {
    let set = listeners.get(event);
    if (!set) { set = new Set(); listeners.set(event, set); }
    const entry = (payload) => handler(payload);
    set.add(entry);
    return () => { set.delete(entry); };
  }

  function channel(onMessage) {
    const id = nextChannel++;
    channels.set(id, onMessage);
    whenReady((b) => b.openChannel(id));
    return {
      ref: { __channel__: id },
      close() {
        if (!channels.delete(id)) return;
        whenReady((b) => b.closeChannel(id));
      },
    };
  }

  function onCloseRequested(handler) {
    const entry = (event) => handler(event);
    closeHandlers.add(entry);
    return () => { closeHandlers.delete(entry); };
  }

  // The web view cannot share a screen of its own: Qt WebEngine hands a page's display capture
  // to the shell only from Qt 6.7 on (its desktop-media request); the 6.4 engine here answers
  // every getDisplayMedia with "Invalid state", so the page offers the native capture alone.
  Object.defineProperty(window, '__MORVO__', {
    value: Object.freeze({ windowLabel: LABEL, serverUrl: SERVER_URL, displayCapture: false, invoke, listen,
      channel, onCloseRequested }),
    writable: false, configurable: false, enumerable: false,
  });
  connect();
)JS";

// The bridge source needs the QWebChannel constructor that this text defines, so it has to be
// joined in ahead of that source. It comes from Qt's compiled-in resources, as the leading colon
// of the path shows.
QString web_channel_client() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  // A failed open gives an empty string and no error; the caller joins that in like any other
  // text.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// A JavaScript literal of `value`: its JSON text (quotes and control characters escaped).
QString js_literal(const QVariant& value) {
  // The value goes in as the single element of a list because a QJsonDocument holds an array or
  // object at its top level, not a bare string or null. Compact output adds no spaces or line
  // breaks, so cutting one character from each end leaves exactly the element. For the label main
  // the array text has 8 characters, and the 6 in the middle are the word with its quotes.
  const QString array = QString::fromUtf8(
      QJsonDocument::fromVariant(QVariantList{value}).toJson(QJsonDocument::Compact));
  // array is "[...]": take the element's JSON text.
  return array.mid(1, array.size() - 2);
}

// The service address the program was started with (MORVO_SERVER_URL), or null: the page
// then uses it in place of the stored one.
QVariant launch_server_url() {
  // An unset variable reads as an empty string, and trimming reduces one made of spaces to the
  // same, so both count as no address. Whether the text is a valid URL is not checked here.
  const QString url = qEnvironmentVariable("MORVO_SERVER_URL").trimmed();
  // The nullptr variant becomes the JSON word null. An empty string would reach the page as a
  // string literal instead, which is a different value from null.
  return url.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(url);
}

}  // namespace

// The wrapping function keeps the constants and the client's names local, and it makes the return
// statement that opens the bridge source legal. That return ends the script early on a page of
// another origin, or where __MORVO__ exists already, before anything is installed.
QString bridge_script(const QString& window_label) {
  // Read on the first call and shared by later ones, since the client is the same for each window.
  // The label and the server address are worked out anew on each call.
  static const QString client = web_channel_client();
  // Escaping as JSON keeps a quote or backslash in the label from ending the literal early.
  const QString label_literal = js_literal(window_label);
  const QString origin =
      QStringLiteral("\"%1://%2\"").arg(QLatin1String(kScheme), QLatin1String(kHost));
  // The strict-mode directive has to be the function's first statement to take effect, and the
  // constants must precede the source that reads them. Joining with plus rather than arg() leaves
  // percent signs alone, so "%20" in a server address is not taken for a place marker. The bridge
  // source begins with a line break, which keeps a line comment at the client's end from
  // swallowing its first statement.
  return QStringLiteral("(function () {\n'use strict';\nconst LABEL = ") + label_literal +
         QStringLiteral(";\nconst ORIGIN = ") + origin + QStringLiteral(";\nconst SERVER_URL = ") +
         js_literal(launch_server_url()) + QStringLiteral(";\n") + client +
         QString::fromUtf8(kBridgeSource) + QStringLiteral("\n})();\n");
}

}  // namespace morvo::platform::shell
