// The audio graph's microphone sources against the fake shell (standing in for the native
// microphone) and a minimal audio context: which source a microphone test takes, that a
// native stream that does not start leaves no frame channel open, and which RNNoise build the
// page loads.

import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeShell } from '../shell/fake_shell';

type Graph = typeof import('./graph');
type Voice = typeof import('../stores/voice');

/** The parts of Web Audio that the native source touches before the stream starts. */
class FakeAudioContext {
  readonly audioWorklet = { addModule: () => Promise.resolve() };
  resume(): Promise<void> {
    return Promise.resolve();
  }
}

class FakeWorkletNode {
  readonly port = { postMessage: () => undefined };
  disconnected = false;
  disconnect(): void {
    this.disconnected = true;
  }
}

async function load(shell: FakeShell | null): Promise<{ graph: Graph; voice: Voice }> {
  vi.resetModules();
  (globalThis as { window?: unknown }).window = shell ? { __MORVO__: shell.bridgeFor('main') } : {};
  vi.stubGlobal('AudioContext', FakeAudioContext);
  vi.stubGlobal('AudioWorkletNode', FakeWorkletNode);
  // The RNNoise module's bytes, fetched with the worklet modules.
  vi.stubGlobal('fetch', () => Promise.resolve(new Response(new ArrayBuffer(8))));
  return { graph: await import('./graph'), voice: await import('../stores/voice') };
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete (globalThis as { window?: unknown }).window;
});

describe('the microphone settings of the tests and the in-page pipelines', () => {
  it.each([
    ['inside the shell', true, { nativeCapture: true, gateThresholdDb: -100 }],
    ['in a plain browser', false, { nativeCapture: false, gateThresholdDb: -55 }],
  ])('%s with the native engine chosen and the automatic gate', async (_name, inShell, expected) => {
    const { graph, voice } = await load(inShell ? new FakeShell() : null);
    voice.useVoice.setState({ nativeEngine: true, gateAuto: true, gateThresholdDb: -55 });
    // Outside the shell there is no native microphone nor its automatic gate: the page captures
    // and gates on its own.
    expect(graph.micSettings()).toMatchObject(expected);
  });
});

describe('the native microphone source', () => {
  it('a stream that does not start closes its frame channel and passes the failure on', async () => {
    const shell = new FakeShell({ inputDevices: ['Virtual Mic'] });
    const { graph } = await load(shell);
    await expect(graph.startNativeMicSource('Unplugged Mic', false)).rejects.toThrow('no microphone found');
    const start = shell.calls.find((c) => c.name === 'native_mic_start')!;
    const frames = (start.args as { onFrame: { __channel__: number } }).onFrame.__channel__;
    expect(shell.isChannelOpen(frames)).toBe(false);
    expect(shell.micStream).toBeNull();
  });
});

describe('the RNNoise build the page loads', () => {
  /** Serves each build's path with its own bytes; `failing` answers 404 for paths containing it. */
  function serveBuilds(failing: string | null): string[] {
    const fetched: string[] = [];
    vi.stubGlobal('fetch', (url: string) => {
      fetched.push(url);
      if (failing && url.includes(failing)) return Promise.resolve(new Response(null, { status: 404 }));
      return Promise.resolve(new Response(new TextEncoder().encode(url.replace(/.*\//, ''))));
    });
    return fetched;
  }
  const name = (bytes: ArrayBuffer) => new TextDecoder().decode(bytes);

  it.each([
    // Node's engine runs SIMD: the probe module itself must validate there.
    ['an engine with SIMD (the probe as it is)', null, /^rnnoise_simd.*\.wasm$/],
    ['an engine without SIMD', false, /^rnnoise\.wasm$/],
    ['an engine whose validator accepts the probe', true, /^rnnoise_simd.*\.wasm$/],
  ])('on %s', async (_name, validates, build) => {
    const { graph } = await load(null);
    if (validates !== null) vi.spyOn(WebAssembly, 'validate').mockReturnValue(validates);
    const fetched = serveBuilds(null);
    const bytes = await graph.loadNoiseModules(new FakeAudioContext() as unknown as AudioContext);
    expect(name(bytes)).toMatch(build);
    expect(fetched).toHaveLength(1);
  });

  it('a SIMD build that does not load fails the load, and the next call tries again', async () => {
    const { graph } = await load(null);
    const ctx = new FakeAudioContext() as unknown as AudioContext;
    serveBuilds('rnnoise_simd');
    // Both builds are embedded: a missing one is a fault of the program, not covered by the other.
    await expect(graph.loadNoiseModules(ctx)).rejects.toThrow(/rnnoise_simd.*did not load \(404\)/);
    const fetched = serveBuilds(null);
    expect(name(await graph.loadNoiseModules(ctx))).toMatch(/^rnnoise_simd/);
    expect(fetched).toHaveLength(1);
  });
});
