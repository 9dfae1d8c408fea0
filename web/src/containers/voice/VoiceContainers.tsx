// The call's views wired to the voice store and the voice controller.

import { useEffect } from 'react';
import { DeviceNoticeCard, SoundSwitches, VoiceBar, VoiceStage } from '../../components/voice/VoiceViews';
import { translate } from '../../i18n/translate';
import { toggleMiniWindow } from '../../services/mini_window';
import { openDockMenu, toggleDockMenu, useDockMenu } from '../../stores/dock_menu';
import { inShell } from '../../shell/bridge';
import { useMiniWindow } from '../../stores/mini_window';
import { useNavigationStore } from '../../stores/navigation';
import { useServersStore } from '../../stores/servers';
import { useSessionStore } from '../../stores/session';
import { useVoice } from '../../stores/voice';
import { clearVoiceError, dismissDeviceNotice, leaveVoice, voiceSetters } from '../../voice/call';
import { unlockAudio } from '../../voice/page_room';
import { toggleDeafen, toggleMute, watchHotkeys } from '../../voice/controls';
import { keyLabel, shortcutBindings } from '../../voice/rules';
import { VoiceChannelChat, VoiceChatToggle } from '../messages/VoiceChannelChat';
import { ConnectionDetailsContainer } from './ConnectionDetailsContainer';
import { PersonAvatar } from '../PersonAvatar';
import {
  ScreenHeadBadgeContainer,
  ScreenStripContainer,
  ShareButtonContainer,
  useWatchingCallShare,
} from './ScreenContainers';
import { SoundboardButtonContainer } from './SoundboardContainer';

function useCallChannelName(): string {
  const channelId = useVoice((s) => s.channelId);
  const name = useServersStore((s) => s.channels.find((c) => c.id === channelId)?.name);
  return name ?? translate('Ses kanalı');
}

export function VoiceBarContainer() {
  const status = useVoice((s) => s.status);
  const rttMs = useVoice((s) => s.network?.rttMs ?? null);
  const miniOpen = useMiniWindow((s) => s.open);
  const channelName = useCallChannelName();
  if (status === 'idle') return null;
  return (
    <>
      <VoiceBar
        status={status}
        channelName={channelName}
        rttMs={rttMs}
        miniWindow={inShell ? { open: miniOpen, onToggle: toggleMiniWindow } : undefined}
        onShow={() => useNavigationStore.getState().showStage()}
        onLeave={leaveVoice}
      />
      <ShareButtonContainer />
      <SoundboardButtonContainer />
    </>
  );
}

export function DockSwitchesContainer() {
  const muted = useVoice((s) => s.muted);
  const deafened = useVoice((s) => s.deafened);
  const open = useDockMenu((s) => s.open);
  return (
    <SoundSwitches
      place="dock"
      muted={muted}
      deafened={deafened}
      onToggleMute={toggleMute}
      onToggleDeafen={toggleDeafen}
      menus={{ open, onToggle: toggleDockMenu }}
    />
  );
}

/** The dock's status line and whether it is drawn in the danger colour. */
export function useDockStatus(): { text: string; danger: boolean } {
  const muted = useVoice((s) => s.muted);
  const deafened = useVoice((s) => s.deafened);
  const status = useVoice((s) => s.status);
  const channelName = useCallChannelName();
  if (deafened) return { text: translate('Ses ve mikrofon kapalı'), danger: true };
  if (muted) return { text: translate('Mikrofon kapalı'), danger: true };
  if (status !== 'idle') return { text: translate('{channel} kanalında', { channel: channelName }), danger: false };
  return { text: translate('Çevrimiçi'), danger: false };
}

export function VoiceStageContainer() {
  const s = useVoice();
  const channelName = useCallChannelName();
  const watchingShare = useWatchingCallShare();
  return (
    <VoiceStage
      status={s.status}
      channelName={channelName}
      participants={s.participants}
      volumes={s.volumes}
      error={s.error}
      muted={s.muted}
      deafened={s.deafened}
      inputMode={s.inputMode}
      pttKeyLabel={s.pttKey === null ? null : keyLabel(s.pttKey)}
      pttHeld={s.pttHeld}
      details={
        <>
          <ScreenHeadBadgeContainer />
          <ConnectionDetailsContainer />
          <VoiceChatToggle />
        </>
      }
      side={<VoiceChannelChat />}
      strip={<ScreenStripContainer />}
      watchingShare={watchingShare}
      avatar={(p) => <PersonAvatar userId={p.id} name={p.name} size="lg" speaking={p.speaking} />}
      needsAudioUnlock={s.needsAudioUnlock}
      onClearError={clearVoiceError}
      onUnlockAudio={() => void unlockAudio()}
      onVolume={voiceSetters.setUserVolume}
      onToggleMute={toggleMute}
      onToggleDeafen={toggleDeafen}
      onLeave={leaveVoice}
    />
  );
}

/** Runs the shortcuts while signed in, again whenever a key or the input mode changes. */
export function useVoiceShortcuts(): void {
  const signedIn = useSessionStore((s) => s.token !== null);
  const inputMode = useVoice((s) => s.inputMode);
  const pttKey = useVoice((s) => s.pttKey);
  const muteKey = useVoice((s) => s.muteKey);
  const deafenKey = useVoice((s) => s.deafenKey);
  useEffect(() => {
    if (!signedIn) return undefined;
    return watchHotkeys(shortcutBindings({ inputMode, pttKey, muteKey, deafenKey }), inShellNow());
  }, [signedIn, inputMode, pttKey, muteKey, deafenKey]);
}

function inShellNow(): boolean {
  return typeof window !== 'undefined' && window.__MORVO__ !== undefined;
}

/** The voice notices stacked above the dock's card: the short note and the device notice. */
export function DockNoticesContainer() {
  const note = useVoice((s) => s.note);
  const notice = useVoice((s) => s.deviceNotice);
  const muted = useVoice((s) => s.muted);
  return (
    <>
      {notice !== null && (
        <DeviceNoticeCard
          notice={notice}
          showUnmute={notice.mutedForIt && muted}
          onClose={dismissDeviceNotice}
          onUnmute={() => {
            toggleMute();
            dismissDeviceNotice();
          }}
          onChooseDevice={() => {
            dismissDeviceNotice();
            openDockMenu(notice.kind === 'input' ? 'mic' : 'output');
          }}
        />
      )}
      {note !== null && (
        <p className="voice-note" role="status">
          {note}
        </p>
      )}
    </>
  );
}
