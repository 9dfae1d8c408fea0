// Sections of the settings whose screens belong to other areas ("voice", and the screen-share
// usage panel of the about section). Such an area fills its slot when its module loads; an
// empty slot keeps its place in the list and opens empty.

import type { ReactNode } from 'react';

export type SettingsSlot = 'voice' | 'screenShareUsage';

const slots = new Map<SettingsSlot, () => ReactNode>();

export function fillSettingsSlot(slot: SettingsSlot, render: () => ReactNode): void {
  slots.set(slot, render);
}

export function SettingsSlotView({ slot }: { slot: SettingsSlot }) {
  const render = slots.get(slot);
  return render ? <>{render()}</> : null;
}
