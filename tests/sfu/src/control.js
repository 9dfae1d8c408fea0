// The HTTP control API for tests that drive the stand-in from another process (such as the
// native client's tests). Requests and replies are JSON; every call is a POST but the
// snapshot, which is a GET.
//   POST /control/token        {identity, name?, room?, ttlS?, attributes?}  -> {token, url}
//   POST /control/drop-socket  {identity, room?}
//   POST /control/ignore-pings {identity, on?, room?}
//   POST /control/fail-media   {identity, room?}
//   POST /control/chatter      {identity, on?, room?}
//   POST /control/ignore-add-track {identity, on?}
//   POST /control/ignore-offers {identity, on?}
//   POST /control/leave        {identity, reason?, action?, room?}  reason/action by enum name
//   POST /control/refuse       {identity?, count?, status?, message?}
//   POST /control/close-joins  {identity?, count?}
//   GET  /control/rooms        -> rooms, participants, tracks
async function readJson(req) {
  const chunks = [];
  for await (const c of req) chunks.push(c);
  const text = Buffer.concat(chunks).toString('utf8');
  return text ? JSON.parse(text) : {};
}

export async function handleControl(server, req, res, url) {
  const reply = (status, body) => {
    res.writeHead(status, { 'content-type': 'application/json' });
    res.end(JSON.stringify(body ?? {}));
  };
  try {
    const name = url.pathname.slice('/control/'.length);
    if (req.method === 'GET' && name === 'rooms') return reply(200, server.snapshot());
    if (req.method !== 'POST') return reply(405, { error: 'use POST' });
    const b = await readJson(req);
    switch (name) {
      case 'token':
        return reply(200, { token: await server.token(b), url: server.url });
      case 'drop-socket':
        server.dropSocket(b.identity, b.room);
        return reply(200);
      case 'fail-media':
        server.failMedia(b.identity, b.room);
        return reply(200);
      case 'ignore-pings':
        server.ignorePings(b.identity, b.on ?? true, b.room);
        return reply(200);
      case 'chatter':
        server.chatter(b.identity, b.on ?? true, b.room);
        return reply(200);
      case 'ignore-add-track':
        server.ignoreAddTrack(b.identity, b.on ?? true);
        return reply(200);
      case 'ignore-offers':
        server.ignoreOffers(b.identity, b.on ?? true);
        return reply(200);
      case 'leave':
        await server.leave(b.identity, b);
        return reply(200);
      case 'refuse':
        server.refuseTokens(b);
        return reply(200);
      case 'close-joins':
        server.closeJoins(b);
        return reply(200);
      default:
        return reply(404, { error: `no control call ${name}` });
    }
  } catch (e) {
    return reply(400, { error: e.message });
  }
}
