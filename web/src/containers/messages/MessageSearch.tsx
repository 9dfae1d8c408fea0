// Search over the current server's messages, from a text channel's header. The request goes out
// 300 ms after the last change of the field (a newer change cancels it); choosing a hit opens
// its channel and jumps to the message.

import { useCallback, useEffect, useRef, useState } from 'react';
import { formatMessageTime } from '../../components/messages/grouping';
import { highlightParts } from '../../components/messages/highlight';
import { useDismiss } from '../../components/use_dismiss';
import { translate } from '../../i18n/translate';
import { api } from '../../services/api';
import type { Id, SearchHit } from '../../services/records';
import { dateLocale, useLanguage } from '../../stores/language';
import { useNavigationStore } from '../../stores/navigation';
import { jumpToMessage } from './jump';
import { LineIcon } from '../../components/LineIcon';

export const kSearchDebounceMs = 300;
export const kMinSearchLength = 2;
export const kMaxSearchLength = 80;
/** From this many hits on, the list says that only the newest are shown. */
export const kManyHits = 30;

type Phase = 'short' | 'searching' | 'failed' | 'done';

export function MessageSearch({ serverId }: { serverId: Id }) {
  const [open, setOpen] = useState(false);
  const [field, setField] = useState('');
  const [phase, setPhase] = useState<Phase>('short');
  const [hits, setHits] = useState<SearchHit[]>([]);
  const [query, setQuery] = useState('');
  const language = useLanguage((s) => s.language);
  const root = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useDismiss(root, open, close);

  useEffect(() => {
    if (!open) return undefined;
    const wanted = field.trim();
    if (wanted.length < kMinSearchLength) {
      setPhase('short');
      setHits([]);
      return undefined;
    }
    setPhase('searching');
    let live = true;
    const timer = setTimeout(() => {
      api.searchMessages(serverId, wanted).then(
        (found) => {
          if (!live) return;
          setHits(found);
          setQuery(wanted);
          setPhase('done');
        },
        () => live && setPhase('failed'),
      );
    }, kSearchDebounceMs);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [open, field, serverId]);

  const choose = (hit: SearchHit) => {
    setOpen(false);
    useNavigationStore.getState().showTextChannel(hit.channel_id);
    jumpToMessage(hit.id);
  };

  if (!open) {
    return (
      <button
        type="button"
        className="icon-btn search-open"
        aria-label={translate('Mesajlarda ara')}
        title={translate('Mesajlarda ara')}
        onClick={() => setOpen(true)}
      >
        <LineIcon size={18}>
          <circle cx="11" cy="11" r="7" />
          <path d="m20 20-4-4" />
        </LineIcon>
      </button>
    );
  }
  const locale = dateLocale(language);
  return (
    <div className="message-search" ref={root}>
      <div className="search-bar">
        <input
          autoFocus
          type="search"
          value={field}
          maxLength={kMaxSearchLength}
          aria-label={translate('Bu sunucunun mesajlarında ara')}
          placeholder={translate('Bu sunucunun mesajlarında ara')}
          onChange={(event) => setField(event.target.value)}
        />
        <button type="button" className="icon-btn" onClick={close}>
          {translate('Aramayı kapat')}
        </button>
      </div>
      <div className="search-results" aria-live="polite">
        {phase === 'short' && <p className="search-note">{translate('En az iki harf yaz.')}</p>}
        {phase === 'searching' && hits.length === 0 && <p className="search-note">{translate('Aranıyor…')}</p>}
        {phase === 'failed' && <p className="search-note">{translate('Bir şeyler ters gitti')}</p>}
        {phase === 'done' && hits.length === 0 && <p className="search-note">{translate('Eşleşen mesaj yok.')}</p>}
        {hits.length >= kManyHits && (
          <p className="search-note">{translate('En yeni {count} sonuç gösteriliyor.', { count: hits.length })}</p>
        )}
        {phase !== 'short' && hits.length > 0 && (
          <ul className="search-hits">
            {hits.map((hit) => (
              <li key={hit.id}>
                <button type="button" className="search-hit" onClick={() => choose(hit)}>
                  <span className="search-hit-head">
                    <strong>{hit.author_name}</strong> <span>#{hit.channel_name}</span>{' '}
                    <time dateTime={hit.created_at}>{formatMessageTime(hit.created_at, locale)}</time>
                  </span>
                  <span className="search-hit-text">
                    {highlightParts(hit.content, query, locale).map((part, i) =>
                      part.marked ? <mark key={i}>{part.text}</mark> : <span key={i}>{part.text}</span>,
                    )}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
