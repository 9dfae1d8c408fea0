// The mini window's page: listens for the main window's view, then says it is ready; fits its
// window to the number of people. Starts nothing of the main screen.

import { useEffect, useState } from 'react';
import { MiniViewScreen } from '../../components/periphery/MiniView';
import { kMiniWindowWidth, miniWindowHeight, type MiniAction, type MiniViewRecord } from '../../services/mini_window';
import { inShell, invokeShellOp, listenShell, ShellOp } from '../../shell/bridge';

function ignore(): void {}

function emitToMain(event: string, payload?: unknown): void {
  invokeShellOp(ShellOp.emit, { event, payload: payload ?? null, target: 'main' }).catch(ignore);
}

export function MiniViewContainer() {
  const [view, setView] = useState<MiniViewRecord | null>(null);
  useEffect(() => {
    if (!inShell) return undefined;
    const stop = listenShell('mini-view', (payload) => setView(payload as MiniViewRecord | null));
    emitToMain('mini-ready');
    return stop;
  }, []);
  const count = view?.people.length ?? 0;
  useEffect(() => {
    if (!inShell) return;
    invokeShellOp(ShellOp.windowSetSize, { width: kMiniWindowWidth, height: miniWindowHeight(count) }).catch(ignore);
  }, [count]);
  return (
    <MiniViewScreen
      view={view}
      onAction={(action: MiniAction) => emitToMain('mini-action', action)}
      onDrag={() => invokeShellOp(ShellOp.windowStartDragging).catch(ignore)}
    />
  );
}
