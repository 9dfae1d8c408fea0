// The soundboard button of the voice bar and its panel, wired to the current server's clips,
// the session's user and the soundboard player.

import { useCallback, useEffect, useRef, useState } from 'react';
import { SoundboardPanel, type SoundboardClip } from '../../components/voice/SoundboardPanel';
import { failureText } from '../../components/use_form_action';
import { useDismiss } from '../../components/use_dismiss';
import { translate } from '../../i18n/translate';
import { api } from '../../services/api';
import { loadSounds } from '../../services/loaders';
import { selectedServerId, useNavigationStore } from '../../stores/navigation';
import { useServersStore } from '../../stores/servers';
import { useSessionStore } from '../../stores/session';
import { checkClipFile, clipName, forgetClip, playSoundboard, previewSound } from '../../voice/soundboard';
import { LineIcon } from '../../components/LineIcon';

export function SoundboardButtonContainer() {
  const [open, setOpen] = useState(false);
  const frame = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useDismiss(frame, open, close);
  return (
    <div className="soundboard-frame" ref={frame}>
      <button
        type="button"
        className="icon-btn soundboard-button"
        aria-label={translate('Ses panosu')}
        title={translate('Ses panosu')}
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <LineIcon size={18}>
          <path d="M4 4h6v6H4zM14 4h6v6h-6zM4 14h6v6H4zM14 14h6v6h-6z" />
        </LineIcon>
      </button>
      {open && <SoundboardPanelContainer />}
    </div>
  );
}

function SoundboardPanelContainer() {
  const serverId = useNavigationStore((s) => selectedServerId(s.route));
  const server = useServersStore((s) => s.servers.find((v) => v.id === serverId) ?? null);
  const sounds = useServersStore((s) => s.sounds);
  const me = useSessionStore((s) => s.user?.id ?? null);
  const [error, setError] = useState<string | null>(null);
  const [playing, setPlaying] = useState<Map<string, number>>(new Map());
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const bump = useCallback((id: string, by: number) => {
    setPlaying((before) => {
      const next = new Map(before);
      const count = (next.get(id) ?? 0) + by;
      if (count > 0) next.set(id, count);
      else next.delete(id);
      return next;
    });
  }, []);

  const fail = (failure: unknown) => setError(failureText(failure));

  const clips: SoundboardClip[] = sounds.map((s) => ({
    id: s.id,
    name: s.name,
    deletable: me !== null && (s.created_by === me || server?.owner_id === me),
  }));

  return (
    <SoundboardPanel
      title={server?.name ?? translate('Ses panosu')}
      clips={clips}
      playing={new Set(playing.keys())}
      error={error}
      onPlay={(id) => {
        setError(null);
        playSoundboard(id).then((seconds) => {
          if (seconds <= 0) return;
          bump(id, 1);
          const timer = setTimeout(() => {
            timers.current.delete(timer);
            bump(id, -1);
          }, seconds * 1000);
          timers.current.add(timer);
        }, fail);
      }}
      onPreview={(id) => {
        setError(null);
        previewSound(id).catch(fail);
      }}
      onDelete={(id) => {
        setError(null);
        api
          .deleteSound(id)
          .then(() => {
            forgetClip(id);
            return loadSounds();
          })
          .catch(fail);
      }}
      onUpload={(file) => {
        if (file === null || serverId === null) return;
        setError(null);
        checkClipFile(file)
          .then(() => api.uploadSound(serverId, clipName(file.name), file))
          .then(() => loadSounds())
          .catch(fail);
      }}
    />
  );
}
