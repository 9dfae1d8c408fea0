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
  function toBase64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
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

  function invoke(name, args) {
    return new Promise((resolve, reject) => {
      let binary = false;
      let payload;
      try {
        if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
          const bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
            : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
          binary = true;
          payload = toBase64(bytes);
        } else {
          payload = JSON.stringify(args === undefined ? {} : args);
        }
      } catch (e) {
        reject(String(e && e.message || e));
        return;
      }
      const id = nextCall++;
      pending.set(id, { resolve, reject });
      whenReady((b) => b.invoke(id, String(name), payload, binary));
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

QString web_channel_client() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// A JavaScript literal of `value`: its JSON text (quotes and control characters escaped).
QString js_literal(const QVariant& value) {
  const QString array = QString::fromUtf8(
      QJsonDocument::fromVariant(QVariantList{value}).toJson(QJsonDocument::Compact));
  // array is "[...]": take the element's JSON text.
  return array.mid(1, array.size() - 2);
}

// The service address the program was started with (MORVO_SERVER_URL), or null: the page
// then uses it in place of the stored one.
QVariant launch_server_url() {
  const QString url = qEnvironmentVariable("MORVO_SERVER_URL").trimmed();
  return url.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(url);
}

}  // namespace

QString bridge_script(const QString& window_label) {
  static const QString client = web_channel_client();
  const QString label_literal = js_literal(window_label);
  const QString origin =
      QStringLiteral("\"%1://%2\"").arg(QLatin1String(kScheme), QLatin1String(kHost));
  return QStringLiteral("(function () {\n'use strict';\nconst LABEL = ") + label_literal +
         QStringLiteral(";\nconst ORIGIN = ") + origin + QStringLiteral(";\nconst SERVER_URL = ") +
         js_literal(launch_server_url()) + QStringLiteral(";\n") + client +
         QString::fromUtf8(kBridgeSource) + QStringLiteral("\n})();\n");
}

}  // namespace morvo::platform::shell
