// The direct-message conversation belongs to the messages area. It fills this slot when its
// module loads; until something does, the home view shows the thread's header alone.

import type { ComponentType } from 'react';
import type { Person } from '../../services/records';

export interface DirectMessageViewProps {
  /** The friend the thread is with. */
  peer: Person;
}

let view: ComponentType<DirectMessageViewProps> | null = null;

export function provideDirectMessageView(component: ComponentType<DirectMessageViewProps>): void {
  view = component;
}

export function directMessageView(): ComponentType<DirectMessageViewProps> | null {
  return view;
}
