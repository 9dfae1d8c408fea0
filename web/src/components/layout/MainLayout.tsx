import type { ReactNode } from 'react';

export interface MainLayoutProps {
  rail: ReactNode;
  /** The home sidebar or the server sidebar. */
  sidebar: ReactNode;
  dock: ReactNode;
  main: ReactNode;
  /** Drawn above the layout, in order (later ones on top). */
  overlays?: ReactNode;
}

/**
 * The main screen: a left column (the rail beside a sidebar, the user dock under both) and the
 * main area filling the rest; overlays lie above everything.
 */
export function MainLayout(props: MainLayoutProps) {
  return (
    <div className="app">
      <div className="left">
        <div className="left-top">
          {props.rail}
          {props.sidebar}
        </div>
        {props.dock}
      </div>
      <main className="main">{props.main}</main>
      {props.overlays}
    </div>
  );
}
