// Access tokens: minted for tests and checked on join with the configured key pair.
import { AccessToken, TokenVerifier } from 'livekit-server-sdk';

export async function mintToken(config, {
  identity, name = identity, room = 'test-room', ttlS = 6 * 3600, attributes, metadata,
  canPublish = true, canSubscribe = true, canPublishData = true, canUpdateOwnMetadata = true,
} = {}) {
  if (!identity) throw new Error('a token needs an identity');
  const at = new AccessToken(config.apiKey, config.apiSecret, {
    identity, name, ttl: ttlS, attributes, metadata,
  });
  at.addGrant({ roomJoin: true, room, canPublish, canSubscribe, canPublishData, canUpdateOwnMetadata });
  return at.toJwt();
}

// Returns the claims of a valid token for joining a room, or throws with the reason.
export async function checkJoinToken(config, token) {
  if (!token) throw new Error('no access token');
  let claims;
  try {
    claims = await new TokenVerifier(config.apiKey, config.apiSecret).verify(token);
  } catch (e) {
    throw new Error(`invalid token: ${e.message}`);
  }
  const grant = claims.video ?? {};
  if (!grant.roomJoin) throw new Error('token has no room-join grant');
  if (!grant.room) throw new Error('token names no room');
  if (!claims.sub) throw new Error('token has no identity');
  return claims;
}
