// The one message table of the client, joined once at load. Later sections win over earlier
// ones; the only key in two sections, `removeCover`, has the same texts in both.
import { account } from './messages/account';
import { agents } from './messages/agents';
import { boards } from './messages/boards';
import { canvas } from './messages/canvas';
import { collections } from './messages/collections';
import { editor } from './messages/editor';
import { errors } from './messages/errors';
import { general } from './messages/general';
import { graph } from './messages/graph';
import { plugins } from './messages/plugins';
import { profile } from './messages/profile';
import type { Message, Messages } from './messages/types';

export type { Message, Messages };

/** The sections in joining order: the views' tables, the general entries, then the error texts. */
export const sections = { editor, account, boards, graph, canvas, plugins, agents, profile, collections, general, errors } as const;

export const dictionary: Messages = Object.freeze(Object.assign(Object.create(null) as Record<string, Message>, ...Object.values(sections)));
