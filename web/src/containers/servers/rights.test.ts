import { describe, expect, it } from 'vitest';
import type { Role } from '../../services/records';
import { managesServer, memberRank, movesEveryone, outranks, removesInMembersTab, type Rank } from './rights';

const server = { owner_id: 'o' };
const roles: Record<string, Role> = { o: 'owner', m: 'admin', m2: 'admin', p: 'member', p2: 'member' };
const rank = (id: string) => memberRank(server, roles, id);

describe('memberRank', () => {
  it.each([
    ['the owner', server, 'o', 2],
    ['a moderator', server, 'm', 1],
    ['a plain member', server, 'p', 0],
    ['someone without a role', server, 'x', 0],
    ['no server', null, 'o', 0],
    ['no user', server, null, 0],
  ] as const)('%s has rank %i', (_name, s, id, expected) => {
    expect(memberRank(s, roles, id)).toBe(expected);
  });

  it('takes the owner from the server even when the roles say otherwise', () => {
    expect(memberRank(server, { o: 'member' }, 'o')).toBe(2);
  });
});

describe('rights of each rank acting on each target', () => {
  // actor, target, moderates in voice / member menu, removes in the members tab
  it.each([
    ['o', 'm', true, true],
    ['o', 'p', true, true],
    ['o', 'o', false, false],
    ['m', 'o', false, false],
    ['m', 'm2', false, false],
    ['m', 'p', true, true],
    ['m', 'm', false, false],
    ['p', 'p2', false, false],
    ['p', 'm', false, false],
    ['p', 'o', false, false],
  ])('%s on %s: moderation %s, removal %s', (actor, target, moderates, removes) => {
    expect(outranks(rank(actor), rank(target))).toBe(moderates);
    expect(removesInMembersTab({ id: actor, rank: rank(actor) }, { id: target, rank: rank(target) })).toBe(removes);
  });

  it.each([
    [2, true, true],
    [1, false, true],
    [0, false, false],
  ] as Array<[Rank, boolean, boolean]>)('rank %i: manages the server %s, moves everyone %s', (r, manages, moves) => {
    expect(managesServer(r)).toBe(manages);
    expect(movesEveryone(r)).toBe(moves);
  });
});
