// The personal overview of My day: in the user's personal space, the open tasks of the cloud
// projects the user chose, as the service sums them up. The choice is an account preference, so
// it follows the user to every device.

import type { CloudProject } from '../../shell/session';

export type OverviewKind = 'board' | 'card' | 'page';

export interface OverviewItem {
  readonly key: string;
  readonly project: string;
  readonly kind: OverviewKind;
  /** The card. */
  readonly id: string;
  readonly board: string | null;
  readonly page: string | null;
  readonly block: string | null;
  readonly title: string;
  readonly status: string | null;
  readonly due: string | null;
}

/** How often the overview asks again while it is shown. */
export const OVERVIEW_MS = 18_000;

const text = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

/** The projects the overview may show: the user's cloud projects other than personal spaces. */
export function overviewProjects(projects: readonly CloudProject[]): CloudProject[] {
  return projects.filter((project) => project.personal !== true);
}

/** The chosen project ids as the account preference holds them; anything else reads as none. */
export function chosenProjects(preferences: unknown): string[] {
  const summary = (preferences as { summary?: unknown } | null | undefined)?.summary;
  return Array.isArray(summary) ? summary.filter((id): id is string => typeof id === 'string') : [];
}

/**
 * The service's summary as shown: items of chosen, non-personal projects only, without done ones
 * unless completed ones are shown. Board cards open at their board, page items at their block,
 * other cards in My day of their project.
 */
export function overviewItems(answer: unknown, chosen: readonly string[], projects: readonly CloudProject[], showCompleted: boolean): OverviewItem[] {
  const allowed = new Set(overviewProjects(projects).map((project) => project.id).filter((id) => chosen.includes(id)));
  const list = Array.isArray(answer) ? answer : [];
  const out: OverviewItem[] = [];
  list.forEach((raw: unknown, n) => {
    if (typeof raw !== 'object' || raw === null) return;
    const item = raw as Record<string, unknown>;
    const project = text(item.project);
    const id = text(item.id);
    if (project === null || id === null || !allowed.has(project)) return;
    const status = text(item.status);
    if (status === 'done' && !showCompleted) return;
    const board = text(item.board);
    const page = text(item.page);
    const kind: OverviewKind = board !== null ? 'board' : page !== null ? 'page' : 'card';
    out.push({ key: `${project}:${id}:${n}`, project, kind, id, board, page, block: text(item.block), title: text(item.title) ?? '', status, due: text(item.due) });
  });
  return out;
}

/** Where an item opens: its project at the board and card, the page and block, or My day and the card. */
export function overviewTarget(item: OverviewItem): { tab: { kind: 'board' | 'page' | 'day'; id: string }; card: string | null; block: string | null } {
  if (item.kind === 'board') return { tab: { kind: 'board', id: item.board! }, card: item.id, block: null };
  if (item.kind === 'page') return { tab: { kind: 'page', id: item.page! }, card: null, block: item.block };
  return { tab: { kind: 'day', id: 'day' }, card: item.id, block: null };
}
