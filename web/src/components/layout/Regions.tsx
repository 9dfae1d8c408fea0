// The regions of the main screen as they stand before their own screens fill them: each keeps
// its place, size and title so the layout is whole.

import type { ReactNode } from 'react';
import { translate } from '../../i18n/translate';
import { LineIcon } from '../LineIcon';

export interface SidebarProps {
  title: string;
  hint?: string;
  children?: ReactNode;
}

export function Sidebar({ title, hint, children }: SidebarProps) {
  return (
    <aside className="sidebar" aria-label={title}>
      <div className="sidebar-head">{title}</div>
      {hint !== undefined && <p className="sidebar-hint">{hint}</p>}
      {children}
    </aside>
  );
}

export interface MainViewProps {
  title: string;
  /** Shown in the middle of an empty view. */
  empty?: string;
  children?: ReactNode;
}

export function MainView({ title, empty, children }: MainViewProps) {
  return (
    <>
      <header className="main-head">{title}</header>
      <div className="main-body">
        {children}
        {empty !== undefined && <p>{empty}</p>}
      </div>
    </>
  );
}

export interface UserDockProps {
  displayName: string;
  /** The user's avatar, picture included. */
  avatar: ReactNode;
  status: string;
  /** The status line in the danger colour (microphone or sound off). */
  statusDanger?: boolean;
  /** Buttons before the settings button (microphone and sound). */
  controls?: ReactNode;
  onSettings(): void;
  /** Notices and banners stacked above the dock's card. */
  above?: ReactNode;
  /** The open menu and the voice bar, inside the card above the controls. */
  inCard?: ReactNode;
}

export function UserDock(props: UserDockProps) {
  return (
    <section className="dock" aria-label={props.displayName}>
      {props.above}
      <div className="dock-card">
        {props.inCard}
        <div className="dock-controls">
          <span className="dock-avatar">{props.avatar}</span>
          <div className="dock-who">
            <strong>{props.displayName}</strong>
            <span data-danger={props.statusDanger || undefined} title={props.status}>
              {props.status}
            </span>
          </div>
          {props.controls}
          <button
            type="button"
            className="icon-btn"
            aria-label={translate('Ayarlar')}
            title={translate('Ayarlar')}
            onClick={props.onSettings}
          >
            <GearIcon />
          </button>
        </div>
      </div>
    </section>
  );
}

export function GearIcon() {
  return (
    <LineIcon size={20}>
      <circle cx="12" cy="12" r="3" />
      <path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z" />
    </LineIcon>
  );
}
