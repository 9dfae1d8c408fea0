// Which of the dock's quick menus is open: at most one. Opening the settings closes it.

import { create } from 'zustand';
import { useNavigationStore } from './navigation';

export type DockMenu = 'mic' | 'output';

export const useDockMenu = create<{ open: DockMenu | null }>()(() => ({ open: null }));

/** A second click on the same menu's button closes it; the other menu's button switches. */
export function toggleDockMenu(menu: DockMenu): void {
  useDockMenu.setState((s) => ({ open: s.open === menu ? null : menu }));
}

/** Opens `menu` whatever is open now (a notice's button leads the user to the right list). */
export function openDockMenu(menu: DockMenu): void {
  useDockMenu.setState({ open: menu });
}

export function closeDockMenu(): void {
  if (useDockMenu.getState().open !== null) useDockMenu.setState({ open: null });
}

useNavigationStore.subscribe((s, before) => {
  if (s.settingsSection !== null && before.settingsSection === null) closeDockMenu();
});
