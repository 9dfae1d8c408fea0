// The soundboard panel: the current server's clips in a grid, with search, upload, preview and
// delete (asked twice, as every destructive button). Clip names are service text and only ever shown as text.

import { useRef, useState } from 'react';
import { translate } from '../../i18n/translate';
import { avatarColor, initialOf } from '../Avatar';
import { ConfirmButton } from '../ConfirmButton';
import { HeadphonesIcon, TrashIcon } from '../ActionIcons';
import './soundboard.css';

export interface SoundboardClip {
  id: string;
  name: string;
  /** The user may delete it (server owner or the clip's creator). */
  deletable: boolean;
}

export interface SoundboardPanelProps {
  title: string;
  clips: ReadonlyArray<SoundboardClip>;
  /** Clip id -> playing now. */
  playing: ReadonlySet<string>;
  error: string | null;
  onPlay(id: string): void;
  onPreview(id: string): void;
  onDelete(id: string): void;
  onUpload(file: File | null): void;
}

export function SoundboardPanel(props: SoundboardPanelProps) {
  const [query, setQuery] = useState('');
  const picker = useRef<HTMLInputElement>(null);
  const needle = query.trim().toLocaleLowerCase();
  const shown = needle === '' ? props.clips : props.clips.filter((c) => c.name.toLocaleLowerCase().includes(needle));
  const total = props.clips.length;
  const busy = props.playing.size > 0;
  const add = (
    <button type="button" className="btn btn-primary soundboard-add" onClick={() => picker.current?.click()}>
      {translate('Ses ekle')}
    </button>
  );
  return (
    <div className="soundboard-panel" role="dialog" aria-label={translate('Ses panosu')}>
      <header className="soundboard-head">
        <strong>{props.title}</strong>
        <span className="soundboard-count">
          {needle === ''
            ? translate('{total} ses', { total: String(total) })
            : translate('{shown} / {total} ses', { shown: String(shown.length), total: String(total) })}
        </span>
        <input
          type="search"
          placeholder={translate('Ses ara')}
          aria-label={translate('Ses ara')}
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        {add}
        <input
          ref={picker}
          type="file"
          accept="audio/*"
          hidden
          data-testid="sound-file"
          onChange={(event) => {
            const file = event.target.files?.[0] ?? null;
            // Cleared at once so that the same file can be chosen again.
            event.target.value = '';
            props.onUpload(file);
          }}
        />
      </header>
      {total === 0 ? (
        <div className="soundboard-empty">
          <p>{translate('Henüz ses yok. Kanaldaki herkese çalınacak kısa bir ses ekle.')}</p>
          {add}
          <p className="field-hint">{translate('Ses dosyası, en fazla 1 MB')}</p>
        </div>
      ) : shown.length === 0 ? (
        <p className="soundboard-empty">{translate('Bu aramaya uyan ses yok.')}</p>
      ) : (
        <ul className="soundboard-grid">
          {shown.map((clip) => {
            const playing = props.playing.has(clip.id);
            const blocked = busy && !playing;
            return (
              <li key={clip.id} className="soundboard-clip">
                <button
                  type="button"
                  className="soundboard-play"
                  disabled={blocked}
                  title={blocked ? translate('Çalan ses bitince basabilirsin') : undefined}
                  data-playing={playing || undefined}
                  onClick={() => !busy && props.onPlay(clip.id)}
                >
                  <span className="soundboard-tile" style={{ background: avatarColor(clip.name) }} aria-hidden="true">
                    {playing ? (
                      <span className="soundboard-bars">
                        <i />
                        <i />
                        <i />
                        <i />
                      </span>
                    ) : (
                      initialOf(clip.name)
                    )}
                  </span>
                  <span className="soundboard-name">{clip.name}</span>
                </button>
                {/* Below the tile, never over it: a press on the tile only ever plays. */}
                <span className="soundboard-tools">
                  <button
                    type="button"
                    className="icon-btn"
                    title={translate('Yalnızca ben duyayım')}
                    aria-label={translate('{name} sesini yalnızca ben duyayım', { name: clip.name })}
                    onClick={() => props.onPreview(clip.id)}
                  >
                    <HeadphonesIcon />
                  </button>
                  {clip.deletable && (
                    <ConfirmButton
                      className="icon-btn soundboard-delete"
                      title={translate('Sesi sil')}
                      label={translate('{name} sesini sil', { name: clip.name })}
                      onConfirm={() => props.onDelete(clip.id)}
                    >
                      <TrashIcon />
                    </ConfirmButton>
                  )}
                </span>
              </li>
            );
          })}
        </ul>
      )}
      {props.error !== null && (
        <p className="error" role="alert">
          {props.error}
        </p>
      )}
    </div>
  );
}
