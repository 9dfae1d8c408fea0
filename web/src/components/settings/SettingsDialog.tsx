import { useEffect, type ReactNode } from 'react';
import { translate } from '../../i18n/translate';

export interface SettingsSectionEntry {
  id: string;
  /** Translated label. */
  label: string;
  icon: ReactNode;
}

export interface SettingsDialogProps {
  sections: ReadonlyArray<SettingsSectionEntry>;
  current: string;
  displayName: string;
  /** The e-mail address, or the user name when there is none. */
  subtitle: string;
  serverUrl: string;
  onSection(id: string): void;
  onClose(): void;
  onSignOut(): void;
  children?: ReactNode;
}

/** The settings: a full-window layer with the section list on the left and the open section. */
export function SettingsDialog(props: SettingsDialogProps) {
  const { onClose } = props;
  useEffect(() => {
    // Escape closes the dialog wherever the focus is, fields included.
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onClose]);
  const title = props.sections.find((s) => s.id === props.current)?.label ?? '';
  return (
    <div className="settings scrim" role="dialog" aria-modal="true" aria-label={translate('Ayarlar')}>
      <nav className="settings-nav" aria-label={translate('Ayarlar bölümleri')}>
        <div className="settings-who">
          <strong>{props.displayName}</strong>
          <span>{props.subtitle}</span>
        </div>
        {props.sections.map((section) => (
          <button
            key={section.id}
            type="button"
            className="section"
            aria-current={section.id === props.current ? 'page' : undefined}
            onClick={() => props.onSection(section.id)}
          >
            {section.icon}
            {section.label}
          </button>
        ))}
        <div className="settings-foot">
          <button type="button" className="section sign-out" onClick={props.onSignOut}>
            {translate('Çıkış yap')}
          </button>
          <span className="address selectable" title={props.serverUrl}>
            {props.serverUrl}
          </span>
        </div>
      </nav>
      <div className="settings-main">
        <header className="settings-head">
          <h2>{title}</h2>
          <button
            type="button"
            className="icon-btn"
            aria-label={translate('Ayarları kapat')}
            title={translate('Kapat (Esc)')}
            onClick={onClose}
          >
            <svg
              width="20"
              height="20"
              viewBox="0 0 24 24"
              fill="none"
              stroke="currentColor"
              strokeWidth="2"
              aria-hidden="true"
            >
              <path d="M6 6l12 12M18 6L6 18" />
            </svg>
          </button>
        </header>
        <div className="settings-body">
          <div className="settings-content">{props.children}</div>
        </div>
      </div>
    </div>
  );
}
