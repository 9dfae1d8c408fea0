// The narrow column at the left edge: home, one button per server, and "add a server".

import { translate } from '../../i18n/translate';
import { initialOf } from '../Avatar';
import { Logo } from '../Logo';
import './servers.css';

export interface RailServer {
  id: string;
  name: string;
  active: boolean;
  dot: boolean;
}

export interface ServerRailProps {
  homeActive: boolean;
  homeDot: boolean;
  servers: ReadonlyArray<RailServer>;
  onHome(): void;
  onSelect(serverId: string): void;
  onAdd(): void;
}

export function ServerRail(props: ServerRailProps) {
  return (
    <nav className="rail" aria-label={translate('Sunucular')}>
      <button
        type="button"
        className="rail-btn rail-home"
        title={translate('Ana sayfa')}
        aria-label={translate('Ana sayfa')}
        aria-current={props.homeActive ? 'page' : undefined}
        onClick={props.onHome}
      >
        <Logo size={28} />
        {props.homeDot && <RailDot title={translate('Okunmamış mesaj ya da arkadaşlık isteği var')} />}
      </button>
      <hr className="rail-divider" />
      {props.servers.map((server) => (
        <button
          key={server.id}
          type="button"
          className="rail-btn"
          title={server.name}
          aria-label={server.name}
          aria-current={server.active ? 'page' : undefined}
          onClick={() => props.onSelect(server.id)}
        >
          <span aria-hidden="true">{initialOf(server.name)}</span>
          {server.dot && <RailDot title={translate('Okunmamış mesaj var')} />}
        </button>
      ))}
      <button
        type="button"
        className="rail-btn rail-add"
        title={translate('Sunucu ekle')}
        aria-label={translate('Sunucu ekle')}
        onClick={props.onAdd}
      >
        +
      </button>
    </nav>
  );
}

function RailDot({ title }: { title: string }) {
  return <i className="rail-dot" role="status" title={title} aria-label={title} />;
}
