// A small relay between playwright-core and the program's remote-debugging endpoint. Qt 6.4's
// Chromium lacks Browser.setDownloadBehavior, which playwright sends while connecting; the
// relay answers it itself and passes every other message through unchanged.
import { WebSocketServer, WebSocket } from 'ws';

export async function startCdpProxy(browserWsUrl) {
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((resolve) => server.once('listening', resolve));
  server.on('connection', (client) => {
    const upstream = new WebSocket(browserWsUrl, { perMessageDeflate: false, maxPayload: 256 * 1024 * 1024 });
    const early = [];
    upstream.on('open', () => { for (const m of early.splice(0)) upstream.send(m); });
    upstream.on('message', (data) => client.readyState === WebSocket.OPEN && client.send(data.toString()));
    upstream.on('close', () => client.close());
    upstream.on('error', () => client.close());
    client.on('message', (data) => {
      const text = data.toString();
      const message = JSON.parse(text);
      if (message.method === 'Browser.setDownloadBehavior') {
        const answer = { id: message.id, result: {} };
        if (message.sessionId) answer.sessionId = message.sessionId;
        client.send(JSON.stringify(answer));
        return;
      }
      if (upstream.readyState === WebSocket.OPEN) upstream.send(text); else early.push(text);
    });
    client.on('close', () => upstream.close());
  });
  const { port } = server.address();
  const path = new URL(browserWsUrl).pathname;
  return {
    wsEndpoint: `ws://127.0.0.1:${port}${path}`,
    close: () => new Promise((resolve) => {
      for (const c of server.clients) c.terminate();
      server.close(() => resolve());
    }),
  };
}
