// The dock's open quick menu wired to the voice store: device lists of the engine that plays the
// call, levels, noise suppression. A pointer-down outside the dock's card or Escape closes it.

import { useEffect, useRef, useState } from 'react';
import { audioContext } from '../../audio/graph';
import { DeviceMenuList, MicMenuBody, OutputMenuBody, VoiceMenu } from '../../components/voice/DockMenus';
import { translate } from '../../i18n/translate';
import { playTone } from '../../services/tones';
import { inShell } from '../../shell/bridge';
import { closeDockMenu, useDockMenu, type DockMenu } from '../../stores/dock_menu';
import { useMicLevel } from '../../stores/mic_level';
import { useNavigationStore } from '../../stores/navigation';
import { useVoice, type NoiseMode } from '../../stores/voice';
import { listNativeInputs, listNativeOutputs, voiceSetters } from '../../voice/call';
import { nativeMenuChoices, webDeviceValue, webMenuChoices, type MenuChoices } from '../../voice/device_menu';
import { isSilenced } from '../../voice/rules';
import { listWebDevices, type WebDevice } from '../../voice/voice_settings';

/** The choices of one menu's device list and how choosing one switches. */
/** `choose` yields a promise when the switch takes time and may fail (in-page devices). */
function useDeviceChoices(menu: DockMenu): { choices: MenuChoices; choose(value: string): void | Promise<void> } {
  const native = useVoice((s) => s.nativeEngine) && inShell;
  const idle = useVoice((s) => s.status === 'idle');
  const stored = useVoice((s) =>
    menu === 'mic' ? (native ? s.nativeMicDevice : s.micId) : native ? s.nativeSpeakerDevice : s.speakerId,
  );
  const [names, setNames] = useState<string[]>([]);
  const [web, setWeb] = useState<WebDevice[]>([]);
  useEffect(() => {
    let live = true;
    if (native) {
      (menu === 'mic' ? listNativeInputs() : listNativeOutputs()).then(
        (list) => live && setNames(list),
        () => live && setNames([]),
      );
    } else {
      listWebDevices().then(
        (d) => live && setWeb(menu === 'mic' ? d.inputs : d.outputs),
        () => live && setWeb([]),
      );
    }
    return () => {
      live = false;
    };
  }, [menu, native, idle]);
  if (native) {
    return {
      choices: nativeMenuChoices(names, stored),
      choose: (value) => {
        const device = value === '' ? null : value;
        if (menu === 'mic') voiceSetters.selectNativeMic(device);
        else voiceSetters.selectNativeSpeaker(device);
      },
    };
  }
  return {
    choices: webMenuChoices(web, stored),
    choose: (value) =>
      voiceSetters.selectWebDevice(menu === 'mic' ? 'audioinput' : 'audiooutput', webDeviceValue(value)),
  };
}

function OpenMenu({ menu }: { menu: DockMenu }) {
  const s = useVoice();
  const level = useMicLevel();
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const devices = useDeviceChoices(menu);
  const native = s.nativeEngine && inShell;

  // The switch in progress, known at once (the state that draws it may not have rendered yet).
  const switching = useRef(false);
  const choose = (value: string) => {
    if (switching.current) return;
    setError(null);
    const pending = devices.choose(value);
    if (!pending) return;
    switching.current = true;
    setBusy(true);
    pending
      .catch(() => setError(translate('Bu cihaza geçilemedi.')))
      .finally(() => {
        switching.current = false;
        setBusy(false);
      });
  };
  const setNoise = (mode: NoiseMode) => {
    voiceSetters.setNoiseMode(mode).catch(() => setError(translate('Gürültü bastırma değiştirilemedi.')));
  };
  const list = (
    <DeviceMenuList
      group={menu === 'mic' ? translate('Giriş aygıtı') : translate('Çıkış aygıtı')}
      choices={devices.choices}
      busy={busy}
      onChoose={choose}
    />
  );
  const openSettings = () => {
    closeDockMenu();
    useNavigationStore.getState().showSettings('voice');
  };

  return (
    <VoiceMenu
      title={menu === 'mic' ? translate('Mikrofon') : translate('Kulaklık')}
      error={error}
      onOpenSettings={openSettings}
    >
      {menu === 'mic' ? (
        <MicMenuBody
          devices={list}
          inputGain={s.inputGain}
          onInputGain={voiceSetters.setInputGain}
          level={s.status === 'idle' ? null : { db: level.db, open: level.open, silenced: isSilenced(s) }}
          noiseMode={s.noiseMode}
          onNoiseMode={setNoise}
        />
      ) : (
        <OutputMenuBody
          devices={list}
          outputVolume={s.outputVolume}
          onOutputVolume={voiceSetters.setOutputVolume}
          soundVolume={s.soundVolume}
          onSoundVolume={voiceSetters.setSoundVolume}
          showTestSound={!(native && s.nativeSpeakerDevice !== null)}
          onTestSound={() => {
            void audioContext().resume();
            playTone('test');
          }}
        />
      )}
    </VoiceMenu>
  );
}

export function DockMenuContainer() {
  const open = useDockMenu((s) => s.open);
  const anchor = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (open === null) return undefined;
    const onPointer = (event: PointerEvent) => {
      const card = anchor.current?.closest('.dock-card') ?? anchor.current;
      if (card && event.target instanceof Node && !card.contains(event.target)) closeDockMenu();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') closeDockMenu();
    };
    document.addEventListener('pointerdown', onPointer, true);
    window.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPointer, true);
      window.removeEventListener('keydown', onKey);
    };
  }, [open]);
  return <div ref={anchor}>{open !== null && <OpenMenu key={open} menu={open} />}</div>;
}
