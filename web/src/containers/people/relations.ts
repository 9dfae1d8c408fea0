// How the user stands to a person, and the order and wording of the friend lists: plain
// functions of the relations, so the rules are tested without rendering.

import { translate } from '../../i18n/translate';
import type { Id, Person, Relations } from '../../services/records';

export type Relation = 'friend' | 'incoming' | 'outgoing' | 'blocked' | 'none';

/** The first list the person is in, tested in this order: friends, asked me, I asked, blocked. */
export function relationOf(relations: Relations, userId: Id): Relation {
  const has = (list: ReadonlyArray<Person>) => list.some((p) => p.id === userId);
  if (has(relations.friends)) return 'friend';
  if (has(relations.incoming)) return 'incoming';
  if (has(relations.outgoing)) return 'outgoing';
  if (has(relations.blocked)) return 'blocked';
  return 'none';
}

/** Online friends first, then by display name after the locale's rules. */
export function compareFriends(a: Person, b: Person): number {
  if (a.online !== b.online) return a.online ? -1 : 1;
  return a.display_name.localeCompare(b.display_name);
}

export function sortedFriends(friends: ReadonlyArray<Person>): Person[] {
  return [...friends].sort(compareFriends);
}

/** "In voice" wins over "online". */
export function friendStatusText(person: Pick<Person, 'online' | 'in_voice'>): string {
  if (person.in_voice) return translate('Seste');
  return person.online ? translate('Çevrimiçi') : translate('Çevrimdışı');
}
