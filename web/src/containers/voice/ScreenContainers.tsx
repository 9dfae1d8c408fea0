// Screen sharing's views wired to the share store and its flow.

import { useEffect, useState } from 'react';
import { ScreenPicker, ScreenShareDialog, ScreenStrip, ShareButton } from '../../components/voice/ScreenViews';
import {
  clearShareNotice,
  closePicker,
  closeShareDialog,
  openShareDialog,
  pickSource,
  setStreamVolume,
  startScreenShare,
  stopScreenShare,
  stopWatching,
  systemPickerAvailable,
  useScreenShare,
  watchScreen,
} from '../../screen/share';
import { LiveBadge } from '../../components/LiveBadge';
import { PersonAvatar } from '../PersonAvatar';
import { translate } from '../../i18n/translate';
import { invokeCommand } from '../../shell/bridge';
import { usePrefs } from '../../stores/prefs';
import { useServersStore } from '../../stores/servers';
import { useSessionStore } from '../../stores/session';
import { useVoice } from '../../stores/voice';

const kPreviewEveryMs = 2000;

function useCallScreen() {
  const channelId = useVoice((s) => s.channelId);
  return useServersStore((s) => s.channels.find((c) => c.id === channelId)?.screen ?? null);
}

/** The call's share is on screen: the user watches it and it is still running. */
export function useWatchingCallShare(): boolean {
  const callChannel = useVoice((v) => v.channelId);
  const watching = useScreenShare((s) => s.watching);
  return useCallScreen() !== null && watching !== null && watching === callChannel;
}

export function ShareButtonContainer() {
  const shellCapture = useScreenShare((s) => s.shellCapture);
  const sharing = useScreenShare((s) => s.sharing !== null);
  const starting = useScreenShare((s) => s.starting);
  const screen = useCallScreen();
  const me = useSessionStore((s) => s.user?.id);
  if (!shellCapture && !systemPickerAvailable()) return null;
  const otherSharer = !sharing && screen !== null && screen.sharer.id !== me ? screen.sharer.name : null;
  return (
    <ShareButton
      sharing={sharing}
      otherSharer={otherSharer}
      starting={starting}
      onStart={openShareDialog}
      onStop={stopScreenShare}
    />
  );
}

export function ScreenOverlaysContainer() {
  const dialogOpen = useScreenShare((s) => s.dialogOpen);
  const picker = useScreenShare((s) => s.picker);
  const quota = useScreenShare((s) => s.quota);
  const soundAvailable = useScreenShare((s) => s.soundAvailable);
  const shareSound = usePrefs((s) => s.shareSound);
  return (
    <>
      {dialogOpen && (
        <ScreenShareDialog
          quota={quota}
          soundAvailable={soundAvailable}
          shareSound={shareSound}
          onShareSound={(on) => usePrefs.setState({ shareSound: on })}
          onChoose={() => void startScreenShare()}
          onClose={closeShareDialog}
        />
      )}
      {picker !== null && (
        <ScreenPicker
          picker={picker}
          onPick={(source) => void pickSource(source)}
          onSystemPicker={systemPickerAvailable() ? () => void pickSource(null) : undefined}
          onClose={closePicker}
        />
      )}
    </>
  );
}

/** The newest picture of the native capture, asked for at once and every 2 s; null keeps the last. */
function useNativePreview(active: boolean): string | null {
  const [picture, setPicture] = useState<string | null>(null);
  useEffect(() => {
    if (!active) return undefined;
    let live = true;
    const ask = () =>
      invokeCommand<string | null>('screen_capture_preview').then(
        (url) => {
          if (live && typeof url === 'string') setPicture(url);
        },
        () => undefined,
      );
    void ask();
    const timer = setInterval(() => void ask(), kPreviewEveryMs);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [active]);
  return active ? picture : null;
}

export function ScreenStripContainer() {
  const s = useScreenShare();
  const showPreview = usePrefs((p) => p.sharePreview);
  const streamVolume = usePrefs((p) => p.streamVolume);
  const me = useSessionStore((u) => u.user?.id);
  const callChannel = useVoice((v) => v.channelId);
  const screen = useCallScreen();
  const participants = useVoice((v) => v.participants);
  const watched = useWatchingCallShare();
  const preview = useNativePreview(s.sharing !== null && s.track === null && showPreview);
  const viewers = screen === null ? [] : participants.filter((p) => screen.viewers.includes(p.id)).map((p) => p.name);
  return (
    <ScreenStrip
      error={s.error}
      notice={s.notice}
      opening={s.starting && s.sharing === null && screen === null}
      banner={
        s.sharing === null
          ? null
          : {
              hasSound: s.hasSound,
              viewers,
              endsAt: screen?.endsAt ?? null,
              showPreview,
              track: s.track,
              preview,
              onTogglePreview: () => usePrefs.setState({ sharePreview: !showPreview }),
              onStop: stopScreenShare,
            }
      }
      watchCard={
        screen !== null && screen.sharer.id !== me && s.sharing === null && s.watching !== callChannel
          ? {
              sharer: screen.sharer.name,
              onWatch: () => {
                if (callChannel !== null) void watchScreen(callChannel);
              },
            }
          : null
      }
      view={
        screen !== null && watched
          ? {
              track: s.track,
              sharer: screen.sharer.name,
              sharerAvatar: <PersonAvatar userId={screen.sharer.id} name={screen.sharer.name} size="sm" />,
              endsAt: screen.endsAt,
              hasSound: s.hasSound,
              volume: streamVolume,
              people: participants.map((p) => ({
                id: p.id,
                name: p.name,
                state:
                  p.id === screen.sharer.id
                    ? 'sharing'
                    : p.speaking
                      ? 'speaking'
                      : screen.viewers.includes(p.id)
                        ? 'watching'
                        : 'listening',
              })),
              onVolume: setStreamVolume,
              onStop: stopWatching,
            }
          : null
      }
      onClear={clearShareNotice}
    />
  );
}

/** The stage header's mark while the call's channel has a share. */
export function ScreenHeadBadgeContainer() {
  const screen = useCallScreen();
  if (screen === null) return null;
  const text = translate('{name} ekranını paylaşıyor · {count} kişi izliyor', {
    name: screen.sharer.name,
    count: screen.viewers.length,
  });
  return (
    <span className="stage-live" title={text}>
      <LiveBadge />
      <span className="stage-live-text">{text}</span>
    </span>
  );
}
