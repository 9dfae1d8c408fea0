// Room tokens a LiveKit media server accepts: a JWT signed with HS256 by the server's API key
// pair, naming the participant (identity and display name) and the one room it may join.

import { createHmac, randomBytes } from 'node:crypto';

export interface RoomGrant {
  apiKey: string;
  apiSecret: string;
  identity: string;
  name: string;
  room: string;
  ttlSeconds?: number;
  /** False for a participant who only watches (default true). */
  canPublish?: boolean;
}

const base64url = (data: string | Buffer) => Buffer.from(data).toString('base64url');

export function mintRoomToken(grant: RoomGrant): string {
  const now = Math.floor(Date.now() / 1000);
  const header = base64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
  const claims = base64url(
    JSON.stringify({
      iss: grant.apiKey,
      sub: grant.identity,
      name: grant.name,
      nbf: now,
      exp: now + (grant.ttlSeconds ?? 6 * 3600),
      jti: randomBytes(8).toString('hex'),
      // The client publishes its own "silenced" attribute, which needs the metadata grant.
      video: {
        room: grant.room,
        roomJoin: true,
        canPublish: grant.canPublish ?? true,
        canSubscribe: true,
        canPublishData: true,
        canUpdateOwnMetadata: true,
      },
    }),
  );
  const signature = createHmac('sha256', grant.apiSecret).update(`${header}.${claims}`).digest('base64url');
  return `${header}.${claims}.${signature}`;
}
