// The voice section of the settings: devices, levels, the gate with its microphone test, the
// sound check, noise and echo handling, the input mode and the shortcuts. Every control stores
// its value at once through the voice setters, which apply it to a running call.

import { useEffect, useRef, useState } from 'react';
import { SegmentedChoice, SettingsBlock, SettingsSwitch } from '../../components/settings/blocks';
import { DeviceSelect, KeyCapture, LevelMeter, LevelSlider } from '../../components/settings/voice_blocks';
import { audioContext, micSettings, playBuffer, recordMic, setSelfMonitor, startMicCapture } from '../../audio/graph';
import { translate } from '../../i18n/translate';
import { raisePriorityHint } from '../../i18n/platform_texts';
import { currentPlatform } from '../../services/platform';
import { inShell } from '../../shell/bridge';
import { useMicLevel } from '../../stores/mic_level';
import { useVoice, type InputMode, type NoiseMode } from '../../stores/voice';
import { listNativeInputs, listNativeOutputs, voiceSetters } from '../../voice/call';
import { setDeafenKey, setInputMode, setMuteKey, setPttKey } from '../../voice/controls';
import { kMicTestFailed, SoundCheck, type CheckState, type SoundCheckView } from '../../voice/sound_check';
import {
  automaticGate,
  ensureCapture,
  gateOff,
  kRecordMs,
  kSliderMaxDb,
  kSliderMinDb,
  listWebDevices,
  namedDeviceOptions,
  sensitivityLabel,
  sliderFromThreshold,
  testSpeakers,
  thresholdFromSlider,
  webDeviceOptions,
  type WebDevice,
} from '../../voice/voice_settings';
import { fillSettingsSlot } from './section_slots';

function useNativeNames(load: () => Promise<string[]>, on: boolean): string[] {
  const [names, setNames] = useState<string[]>([]);
  useEffect(() => {
    if (!on) return undefined;
    let live = true;
    load().then(
      (list) => live && setNames(list),
      () => live && setNames([]),
    );
    return () => {
      live = false;
    };
  }, [load, on]);
  return names;
}

/** Runs an action that may fail, now or later, and writes its failure text to the section's error line. */
function guarded(setError: (text: string | null) => void, text: string, action: () => void | Promise<void>): void {
  const fail = () => setError(translate(text));
  try {
    action()?.catch(fail);
  } catch {
    fail();
  }
}

export function VoiceSettings() {
  const s = useVoice();
  const idle = s.status === 'idle';
  const native = s.nativeEngine && inShell;
  const [error, setError] = useState<string | null>(null);
  const [testing, setTesting] = useState(false);
  const [web, setWeb] = useState<{ inputs: WebDevice[]; outputs: WebDevice[] }>({ inputs: [], outputs: [] });
  const inputs = useNativeNames(listNativeInputs, native);
  const outputs = useNativeNames(listNativeOutputs, native);

  useEffect(() => {
    let live = true;
    listWebDevices().then(
      (devices) => live && setWeb(devices),
      () => live && setError(translate('Ses cihazları listelenemedi. Mikrofon iznini kontrol et.')),
    );
    return () => {
      live = false;
    };
  }, [testing, idle]);

  // The microphone test: a capture of its own while the call is idle, or alongside a native call.
  const runTest = testing && (idle || native);
  useEffect(() => {
    if (!runTest) return undefined;
    let stop: (() => void) | null = null;
    let live = true;
    startMicCapture(s.micId, micSettings()).then(
      (release) => {
        if (live) stop = release;
        else release();
      },
      () => {
        if (!live) return;
        setTesting(false);
        setError(translate(kMicTestFailed));
      },
    );
    return () => {
      live = false;
      stop?.();
    };
  }, [runTest, s.micId, s.noiseMode, s.echoCancellation, s.nativeEngine, s.nativeMicDevice]);

  const webInputs = webDeviceOptions(web.inputs, s.micId);
  const webOutputs = webDeviceOptions(web.outputs, s.speakerId);

  return (
    <div className="settings-blocks voice-settings">
      {native ? (
        <DeviceSelect
          label={translate('Mikrofon')}
          options={namedDeviceOptions(inputs, s.nativeMicDevice)}
          value={s.nativeMicDevice ?? ''}
          onChange={(v) => guarded(setError, 'Bu mikrofona geçilemedi.', () => voiceSetters.selectNativeMic(v || null))}
        />
      ) : (
        <DeviceSelect
          label={translate('Mikrofon')}
          options={webInputs.options}
          value={s.micId ?? 'default'}
          hint={webInputs.unlabelled ? translate(kUnlabelledHint) : undefined}
          onChange={(v) =>
            guarded(setError, 'Bu mikrofona geçilemedi.', () => voiceSetters.selectWebDevice('audioinput', v))
          }
        />
      )}
      {inShell && (
        <SettingsSwitch
          label={translate('Yerel ses motoru')}
          hint={translate(
            'Görüşmeyi tarayıcı katmanı yerine uygulamanın kendi ses motorunda çalıştırır: diğer uygulamaların sesi kısılmaz, gürültü bastırma daha güçlüdür. Seste bir sorun olursa kapat.',
          )}
          checked={s.nativeEngine}
          onChange={(on) => guarded(setError, 'Ses motoru değiştirilemedi.', () => voiceSetters.setNativeEngine(on))}
        />
      )}
      <LevelSlider
        label={translate('Mikrofon düzeyi')}
        value={s.inputGain}
        max={2}
        hint={translate('Sesin karşıya kısık gidiyorsa artır. %100, mikrofonun verdiği düzeydir.')}
        onChange={voiceSetters.setInputGain}
      />
      <Sensitivity native={native} idle={idle} testing={testing} onTesting={setTesting} />
      <SoundCheckBlock onTesting={setTesting} onError={setError} />
      {native ? (
        <DeviceSelect
          label={translate('Hoparlör')}
          options={namedDeviceOptions(outputs, s.nativeSpeakerDevice)}
          value={s.nativeSpeakerDevice ?? ''}
          onChange={(v) =>
            guarded(setError, 'Bu hoparlöre geçilemedi.', () => voiceSetters.selectNativeSpeaker(v || null))
          }
        />
      ) : (
        web.outputs.length > 0 && (
          <DeviceSelect
            label={translate('Hoparlör')}
            options={webOutputs.options}
            value={s.speakerId ?? 'default'}
            onChange={(v) =>
              guarded(setError, 'Bu hoparlöre geçilemedi.', () => voiceSetters.selectWebDevice('audiooutput', v))
            }
          />
        )
      )}
      <LevelSlider
        label={translate('Çıkış düzeyi')}
        value={s.outputVolume}
        max={2}
        hint={translate(
          'Duyduğun her şeyin düzeyi. Kişileri tek tek ayarlamak için ses kanalındaki kaydırıcıları kullan.',
        )}
        onChange={voiceSetters.setOutputVolume}
      />
      <LevelSlider
        label={translate('Soundboard düzeyi')}
        value={s.soundVolume}
        max={1}
        hint={translate(
          'Kanalda çalınan soundboard seslerinin sana gelen düzeyi; senin çaldıkların da. Başkalarına gideni değiştirmez.',
        )}
        onChange={voiceSetters.setSoundVolume}
      />
      <SettingsBlock
        title={translate('Gürültü bastırma')}
        hint={
          native
            ? translate(
                'Gelişmiş mod trafik, tabak çanak ve kalabalık gibi gelip geçen sesleri de siler; karşılığında biraz işlemci ve 30 milisaniye gecikme ister.',
              )
            : translate(
                'Gelişmiş mod klavye ve fan sesini daha iyi keser, karşılığında birkaç milisaniye gecikme ekler.',
              )
        }
      >
        <SegmentedChoice<NoiseMode>
          label={translate('Gürültü bastırma')}
          hideLabel
          value={s.noiseMode}
          options={[
            ['standard', translate('Standart')],
            ['enhanced', translate('Gelişmiş')],
          ]}
          onChange={(mode) =>
            guarded(setError, 'Gürültü bastırma değiştirilemedi.', () => voiceSetters.setNoiseMode(mode))
          }
        />
        {native && s.noiseMode === 'enhanced' && <p className="block-hint">{translate(kEnhancedStandIn)}</p>}
      </SettingsBlock>
      <SettingsSwitch
        label={translate('Yankı engelleme')}
        hint={translate('Hoparlör kullanıyorsan açık kalsın. Kulaklıkla kapatırsan sesin daha doğal gider.')}
        checked={s.echoCancellation}
        onChange={(on) =>
          guarded(setError, 'Yankı engelleme değiştirilemedi.', () => voiceSetters.setEchoCancellation(on))
        }
      />
      {native && (
        <>
          <SettingsSwitch
            label={translate('Biriken gecikmeyi kıs')}
            hint={translate(
              'Bilgisayar bir an takıldığında karşıdan gelen ses geride kalır ve öyle devam eder. Açıkken bu gecikme, kimse konuşmuyorken azar azar geri alınır; konuşulanlardan bir şey kesilmez. Seste takılma artarsa kapat.',
            )}
            checked={s.trimDelay}
            onChange={voiceSetters.setTrimDelay}
          />
          <SettingsSwitch
            label={translate('Görüşmede önceliği yükselt')}
            hint={raisePriorityHint(currentPlatform())}
            checked={s.raisePriority}
            onChange={voiceSetters.setRaisePriority}
          />
        </>
      )}
      <SettingsBlock title={translate('Giriş modu')}>
        <SegmentedChoice<InputMode>
          label={translate('Giriş modu')}
          hideLabel
          value={s.inputMode}
          options={[
            ['voice', translate('Sürekli açık')],
            ['ptt', translate('Bas-konuş')],
          ]}
          onChange={setInputMode}
        />
        {s.inputMode === 'ptt' && (
          <KeyCapture label={translate('Bas-konuş tuşu')} value={s.pttKey} onChange={setPttKey} />
        )}
      </SettingsBlock>
      <SettingsBlock
        title={translate('Kısayollar')}
        hint={
          s.pttGlobal === 'ok' || s.pttGlobal === null
            ? translate(
                'Tuşlar başka bir uygulama öndeyken de çalışır. Yazarken sık bastığın tuşları seçme; F tuşları iyi olur.',
              )
            : translate('Tuşlar yalnızca Morvo penceresi öndeyken çalışır.')
        }
      >
        <KeyCapture label={translate('Sustur / mikrofonu aç')} value={s.muteKey} onChange={setMuteKey} />
        <KeyCapture label={translate('Sesi kapat / aç')} value={s.deafenKey} onChange={setDeafenKey} />
      </SettingsBlock>
      {error !== null && (
        <p className="settings-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

const kUnlabelledHint =
  'Diğer cihazlar mikrofon açıkken listelenir: bir ses kanalına gir ya da "Mikrofonu dene"ye bas.';
// The enhanced model is not part of this build; the native chain runs RNNoise in its place.
const kEnhancedStandIn = 'Bu sürümde Gelişmiş mod yerine RNNoise gürültü bastırma çalışır.';

function Sensitivity(props: { native: boolean; idle: boolean; testing: boolean; onTesting(on: boolean): void }) {
  const gateAuto = useVoice((s) => s.gateAuto);
  const gateThresholdDb = useVoice((s) => s.gateThresholdDb);
  const gate = { gateAuto, nativeEngine: props.native, gateThresholdDb };
  const level = useMicLevel();
  const auto = automaticGate(gate);
  const off = gateOff(gate);
  return (
    <SettingsBlock title={translate('Giriş hassasiyeti')} aside={<span className="tag">{sensitivityLabel(gate)}</span>}>
      {props.native && (
        <label className="check-row">
          <input type="checkbox" checked={gate.gateAuto} onChange={(e) => voiceSetters.setGateAuto(e.target.checked)} />
          {translate('Otomatik ayarla')}
        </label>
      )}
      {props.idle && (
        <button
          type="button"
          className="btn"
          aria-pressed={props.testing}
          onClick={() => props.onTesting(!props.testing)}
        >
          {props.testing ? translate('Mikrofon denemesini bitir') : translate('Mikrofonu dene')}
        </button>
      )}
      {props.idle && !props.testing && (
        <p className="block-hint">
          {translate(
            'Mikrofon yalnızca denerken açılır. Bluetooth kulaklıklar mikrofon açıkken ses kalitesini düşürür.',
          )}
        </p>
      )}
      <LevelMeter
        db={level.db}
        open={level.open}
        dimmed={props.idle && !props.testing}
        thresholdDb={auto || off ? null : gate.gateThresholdDb}
      />
      {auto ? (
        <p className="block-hint">
          {translate(
            'Mikrofon sesini algılayınca açılır: kısık konuşsan da geçer, klavye ve tıkırtı gibi sesler yüksek olsa da geçmez. Çubuk yeşilse sesin gidiyor demektir.',
          )}
        </p>
      ) : (
        <>
          <input
            type="range"
            aria-label={translate('Giriş hassasiyeti')}
            min={kSliderMinDb}
            max={kSliderMaxDb}
            step={1}
            value={sliderFromThreshold(gate.gateThresholdDb)}
            onChange={(e) => voiceSetters.setGateThreshold(thresholdFromSlider(Number(e.target.value)))}
          />
          <p className="block-hint">
            {translate(
              'Çizginin solunda kalan sesler gönderilmez. Konuşurken çubuk çizgiyi geçmeli, sustuğunda altında kalmalı.',
            )}
          </p>
        </>
      )}
    </SettingsBlock>
  );
}

function SoundCheckBlock(props: { onTesting(on: boolean): void; onError(text: string): void }) {
  const [view, setView] = useState<SoundCheckView>({ state: 'idle', monitoring: false });
  const check = useRef<SoundCheck | null>(null);
  const { onTesting, onError } = props;

  useEffect(() => {
    const c = new SoundCheck(
      {
        resume: () => void audioContext().resume(),
        capture: () => ensureCapture(onTesting),
        record: recordMic,
        play: playBuffer,
        setSelfMonitor,
      },
      setView,
      onError,
    );
    check.current = c;
    return () => c.dispose();
  }, [onTesting, onError]);

  const { state, monitoring } = view;
  const labels: Record<CheckState, string> = {
    idle: translate('{seconds} saniye kaydet ve dinle', { seconds: String(kRecordMs / 1000) }),
    opening: translate('Mikrofon açılıyor…'),
    recording: translate('Kaydediliyor, konuş…'),
    playing: translate('Dinletiliyor…'),
  };
  return (
    <SettingsBlock
      title={translate('Sesini dene')}
      hint={translate(
        'Duyduğun ses, gürültü bastırma ve hassasiyet uygulanmış hâlidir; karşı taraf da böyle duyar. Kendini dinlerken kulaklık tak, yoksa ses yankılanır.',
      )}
    >
      <div className="actions">
        <button
          type="button"
          className="btn"
          disabled={state !== 'idle'}
          onClick={() => void check.current?.recordAndListen()}
        >
          {labels[state]}
        </button>
        <button
          type="button"
          className="btn"
          aria-pressed={monitoring}
          onClick={() => void check.current?.toggleMonitor()}
        >
          {monitoring ? translate('Kendini dinlemeyi kapat') : translate('Kendini dinle')}
        </button>
        <button
          type="button"
          className="btn"
          onClick={() =>
            void testSpeakers(useVoice.getState()).catch(() => onError(translate('Bu hoparlöre geçilemedi.')))
          }
        >
          {translate('Hoparlörü dene')}
        </button>
      </div>
    </SettingsBlock>
  );
}

fillSettingsSlot('voice', () => <VoiceSettings />);
