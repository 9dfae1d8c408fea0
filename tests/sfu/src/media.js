// WebRTC parts of the stand-in: peer connections on the loopback interface and the RTP
// forwarding from one publisher's track to every subscriber's copy of it.
import {
  RTCPeerConnection, RTCRtpCodecParameters, MediaStreamTrack, MediaStream, RtpPacket,
  useAudioLevelIndication, useSdesMid, useNACK, usePLI, RTP_EXTENSION_URI,
  RtcpPayloadSpecificFeedback, PictureLossIndication,
} from 'werift';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';

// werift's DTLS record builder is not among its package's exports: found beside its entry.
const require = createRequire(import.meta.url);
const { createPlaintext } = require(
  join(dirname(require.resolve('werift')), '../../dtls/src/record/builder.js'));
const kAlertRecord = 21;
const kFatalInternalError = Buffer.from([2, 80]);

const kOpus = () => new RTCRtpCodecParameters({
  mimeType: 'audio/opus', clockRate: 48000, channels: 2, payloadType: 111,
  parameters: 'minptime=10;useinbandfec=1',
});
const kVp8 = () => new RTCRtpCodecParameters({
  mimeType: 'video/VP8', clockRate: 90000, payloadType: 96,
  rtcpFeedback: [useNACK(), usePLI()],
});

// Constrained baseline, as browsers and libwebrtc offer it first.
const kH264 = () => new RTCRtpCodecParameters({
  mimeType: 'video/H264', clockRate: 90000, payloadType: 102,
  parameters: 'level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f',
  rtcpFeedback: [useNACK(), usePLI()],
});
const kVideoCodecs = { VP8: kVp8, H264: kH264 };

// `videoCodecs`: the video codec names the server takes, in its order of preference.
export function createPeerConnection(videoCodecs = ['VP8']) {
  return new RTCPeerConnection({
    codecs: {
      audio: [kOpus()],
      video: videoCodecs.map((name) => {
        if (!kVideoCodecs[name]) throw new Error(`no video codec ${name}`);
        return kVideoCodecs[name]();
      }),
    },
    headerExtensions: { audio: [useSdesMid(), useAudioLevelIndication()], video: [useSdesMid()] },
    // A server knows its own addresses: without this the library asks a public STUN server on
    // every connection, and a slow or absent network stalls each first description by seconds.
    iceServers: [],
    bundlePolicy: 'max-bundle',
    iceUseIpv6: false,
    iceInterfaceAddresses: { udp4: '127.0.0.1' },
    iceAdditionalHostAddresses: ['127.0.0.1'],
  });
}

// Sends a fatal alert on each DTLS session of `pc`, encrypted as the session's records are: the
// other side's connection fails, as one whose security broke down does, while ICE goes on.
export function breakDtls(pc) {
  for (const transport of pc.dtlsTransports) {
    const socket = transport.dtls;
    if (!socket?.cipher) continue;
    const [record] = createPlaintext(socket.dtls)(
      [{ type: kAlertRecord, fragment: kFatalInternalError }], ++socket.dtls.recordSequenceNumber);
    socket.transport.send(socket.cipher.encryptPacket(record).serialize());
  }
}

// The candidate line of a werift candidate in the JSON form LiveKit's trickle carries.
export function candidateToInit(candidate) {
  const json = typeof candidate.toJSON === 'function' ? candidate.toJSON() : candidate;
  return JSON.stringify({
    candidate: json.candidate, sdpMid: json.sdpMid ?? '0', sdpMLineIndex: json.sdpMLineIndex ?? 0,
    usernameFragment: json.usernameFragment ?? undefined,
  });
}

// RFC 6464 audio level (0 = loudest, 127 = silence, in -dBov) of a received packet, or null.
export function audioLevelOf(packet, extIdUriMap) {
  for (const ext of packet.header.extensions) {
    if (extIdUriMap[ext.id] === RTP_EXTENSION_URI.audioLevelIndication && ext.payload.length >= 1) {
      return ext.payload[0] & 0x7f;
    }
  }
  return null;
}

// One published track: receives the publisher's RTP and copies it to every subscriber's
// outgoing track. Header extensions are dropped because their ids belong to the publisher's
// negotiation; each sender writes its own.
export class Forwarder {
  constructor(kind) {
    this.kind = kind;
    this.outputs = new Set();
    this.packets = 0;
    this.stereoPackets = 0;  // audio: Opus packets coded in stereo (the TOC byte's s bit)
    this.copies = 0;  // packets written to subscribers, one per subscriber
    this.requestKeyFrame = () => {};
  }

  push(packet) {
    this.packets++;
    if (this.kind === 'audio' && packet.payload.length > 0 && (packet.payload[0] & 0x04)) this.stereoPackets++;
    if (this.outputs.size === 0) return;
    const { header } = packet;
    const saved = [header.extension, header.extensions];
    header.extension = false;
    header.extensions = [];
    const bytes = new RtpPacket(header, packet.payload).serialize();
    [header.extension, header.extensions] = saved;
    for (const out of this.outputs) out.writeRtp(bytes);
    this.copies += this.outputs.size;
  }

  // A new outgoing track for one subscriber; the caller removes it again with detach().
  attach(streamId, trackId) {
    const track = new MediaStreamTrack({ kind: this.kind, id: trackId });
    track.streamId = streamId;
    this.outputs.add(track);
    if (this.kind === 'video') setTimeout(() => this.requestKeyFrame(), 500);
    return { track, stream: new MediaStream({ id: streamId, tracks: [track] }) };
  }

  detach(track) {
    this.outputs.delete(track);
  }

  // A subscriber's picture-loss report asks the publisher for a keyframe, at most every 500 ms:
  // one that joined late or lost packets can decode again instead of waiting for ever.
  onSubscriberRtcp(rtcp) {
    if (this.kind !== 'video' || rtcp.type !== RtcpPayloadSpecificFeedback.type) return;
    if (!(rtcp.feedback instanceof PictureLossIndication)) return;
    const now = Date.now();
    if (now - (this.lastKeyFrameAsk ?? 0) < 500) return;
    this.lastKeyFrameAsk = now;
    this.requestKeyFrame();
  }
}
