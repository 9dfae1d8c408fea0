import { useRef, useState, type ReactNode } from 'react';
import { translate } from '../../i18n/translate';
import { PlusIcon } from './icons';

export interface ChannelSectionProps {
  title: string;
  /** The add button's label; no button when absent (only the owner adds channels). */
  addLabel?: string;
  /** Resolves when the channel exists; a failure leaves the field open. */
  onAdd?(name: string): Promise<void>;
  children?: ReactNode;
}

/** A titled list of channels of one type, with the owner's inline "add" field. */
export function ChannelSection(props: ChannelSectionProps) {
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState('');
  // Set from the Enter that sends until the service answers: a second Enter meanwhile would
  // create a second channel. A ref, so that a press in the same frame already sees it.
  const sending = useRef(false);
  const close = () => {
    setAdding(false);
    setName('');
  };
  return (
    <section className="channel-section" aria-label={props.title}>
      <div className="channel-section-head">
        <span>{props.title}</span>
        {props.addLabel !== undefined && (
          <button
            type="button"
            className="icon-btn small"
            title={props.addLabel}
            aria-label={props.addLabel}
            onClick={() => setAdding(true)}
          >
            <PlusIcon />
          </button>
        )}
      </div>
      {adding && props.onAdd && (
        <input
          className="input channel-add"
          aria-label={translate('Kanal adı')}
          placeholder={translate('Kanal adı')}
          maxLength={40}
          autoFocus
          value={name}
          onChange={(e) => setName(e.target.value)}
          onBlur={close}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.stopPropagation();
              close();
            } else if (e.key === 'Enter' && name.trim() !== '' && !sending.current) {
              sending.current = true;
              props.onAdd!(name)
                .then(close, (error: unknown) =>
                  console.warn(`adding a channel: ${error instanceof Error ? error.message : String(error)}`),
                )
                .finally(() => (sending.current = false));
            }
          }}
        />
      )}
      <ul className="channel-list">{props.children}</ul>
    </section>
  );
}
