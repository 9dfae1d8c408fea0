// Screen sharing's views wired to the share store and its flow.

import { useEffect, useState } from 'react';
import { ScreenPicker, ScreenShareDialog, ScreenStrip, ShareButton } from '../../components/voice/ScreenViews';
import {
  clearShareNotice,
  closePicker,
  closeShareDialog,
  openShareDialog,
  pickSource,
  startScreenShare,
  stopScreenShare,
  useScreenShare,
} from '../../screen/share';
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

export function ShareButtonContainer() {
  const shellCapture = useScreenShare((s) => s.shellCapture);
  const sharing = useScreenShare((s) => s.sharing !== null);
  const starting = useScreenShare((s) => s.starting);
  const screen = useCallScreen();
  const me = useSessionStore((s) => s.user?.id);
  if (!shellCapture) return null;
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
        <ScreenPicker picker={picker} onPick={(source) => void pickSource(source)} onClose={closePicker} />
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
  const screen = useCallScreen();
  const participants = useVoice((v) => v.participants);
  const preview = useNativePreview(s.sharing !== null && showPreview);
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
              preview,
              onTogglePreview: () => usePrefs.setState({ sharePreview: !showPreview }),
              onStop: stopScreenShare,
            }
      }
      onClear={clearShareNotice}
    />
  );
}
