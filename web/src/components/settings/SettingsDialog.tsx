import type { ReactNode } from 'react';
import { translate } from '../../i18n/translate';
import { Modal } from '../Modal';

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

/**
 * The settings: a dialog over the whole window with the section list on the left and the open
 * section on the right. Escape closes it wherever the focus is (the shared dialog's rule).
 */
export function SettingsDialog(props: SettingsDialogProps) {
  const title = props.sections.find((s) => s.id === props.current)?.label ?? '';
  const nav = (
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
  );
  return (
    <Modal
      full
      title={title}
      label={translate('Ayarlar')}
      closeLabel={translate('Ayarları kapat')}
      side={nav}
      onClose={props.onClose}
    >
      <div className="settings-content">{props.children}</div>
    </Modal>
  );
}
