// Settings of the stand-in. Every value can be overridden by an environment variable so a
// test run can use its own key pair; the defaults are for tests only and guard nothing.
export const kDefaultApiKey = 'devkey';
export const kDefaultApiSecret = 'stand-in-secret-for-tests-only-0123456789';

export function loadConfig(overrides = {}) {
  const env = process.env;
  return {
    host: '127.0.0.1',
    port: Number(env.SFU_PORT ?? 0),
    apiKey: env.SFU_API_KEY ?? kDefaultApiKey,
    apiSecret: env.SFU_API_SECRET ?? kDefaultApiSecret,
    // What the join response tells clients about keep-alive, in seconds.
    pingIntervalS: Number(env.SFU_PING_INTERVAL_S ?? 5),
    pingTimeoutS: Number(env.SFU_PING_TIMEOUT_S ?? 15),
    // The server's own protocol generation announced in the join response.
    serverProtocol: 16,
    // Offer the subscriber connection first, as a production server does ("0": the publisher
    // connection is the primary one and the subscriber is offered only once there is media).
    subscriberPrimary: env.SFU_SUBSCRIBER_PRIMARY !== '0',
    // Whether clients may resume a session after losing the signalling socket (as a
    // production server allows); when off, they are told to rejoin from scratch.
    allowResume: true,
    // How long a participant whose socket dropped stays in the room waiting to resume.
    resumeGraceMs: 10000,
    speakerIntervalMs: 200,
    // The video codecs the server takes ("VP8", "H264"), in its order; subscribers get the
    // publisher's packets as they are, so every client of a room must take what is sent.
    videoCodecs: (env.SFU_VIDEO_CODECS ?? 'VP8').split(','),
    // Identities whose add-track requests and publisher offers are taken but get no answer (faults
    // set through the control API).
    addTrackIgnored: new Set(),
    offersIgnored: new Set(),
    // A certificate and key (PEM files) make the stand-in listen with TLS; clients are given
    // the address under the host name the certificate is for.
    tlsCertFile: env.SFU_TLS_CERT,
    tlsKeyFile: env.SFU_TLS_KEY,
    tlsHostName: env.SFU_TLS_HOST ?? 'localhost',
    log: env.SFU_LOG === '1',
    ...overrides,
  };
}
