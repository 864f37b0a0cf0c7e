// The six icons a section may name; nothing of a manifest chooses any other picture.

import { BookOpen, ChartColumn, List, Puzzle, Users, Wallet } from 'lucide-react';
import type { IconName } from '../records/section';

const ICONS = { wallet: Wallet, people: Users, book: BookOpen, chart: ChartColumn, list: List, puzzle: Puzzle } as const;

export function PluginIcon({ name }: { name: IconName | undefined }) {
  const Icon = ICONS[name ?? 'puzzle'] ?? Puzzle;
  return <Icon aria-hidden />;
}
