import type { ReactNode } from 'react';
import { ServerHeader, type ServerHeaderProps } from './ServerHeader';

/** The sidebar of a server: its header over the channel sections. */
export function ServerSidebar({ children, ...header }: ServerHeaderProps & { children?: ReactNode }) {
  return (
    <aside className="sidebar server-sidebar" aria-label={header.name}>
      <ServerHeader {...header} />
      <div className="channel-sections">{children}</div>
    </aside>
  );
}
