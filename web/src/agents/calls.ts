// The arguments of each agent method, checked before anything else looks at them. Params come
// from any local process holding the link's key: each member is checked for its type and
// bounds, members no method names are dropped, and the result is built member by member.
import { z } from 'zod';
import { isCleanText, isMarkdownPath } from './text';
import { agentFail } from './errors';

z.config({ jitless: true });

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const count = (min: number, max: number) => z.number().int().min(min).max(max);
const path = z.string().max(1600).refine(isMarkdownPath);
const version = z.string().regex(UUID);
const clean = (min: number, max: number) => z.string().min(min).max(max).refine(isCleanText);
const body = clean(1, 65_536).refine((text) => text.trim() !== '');
const page = { offset: count(0, 100_000).default(0), limit: count(1, 50).default(20) };

const schemas = {
  _tools: z.object({}),
  _probe: z.object({}),
  quillfen_status: z.object({}),
  quillfen_list: z.object(page),
  quillfen_search: z.object({
    query: z
      .string()
      .refine(isCleanText)
      .refine((text) => {
        const trimmed = text.trim();
        return trimmed.length >= 1 && trimmed.length <= 512 && !trimmed.startsWith('>');
      }),
    ...page,
  }),
  quillfen_read: z.object({
    path,
    version: version.optional(),
    offset: count(0, 4_194_304).default(0),
    limit: count(1, 65_536).default(65_536),
  }),
  quillfen_create: z.object({ path, text: body }),
  quillfen_append: z.object({ path, version, text: body }),
  quillfen_replace: z.object({ path, version, before: clean(1, 65_536), text: body }),
};

export type AgentMethod = keyof typeof schemas;
export type AgentRequest = { [M in AgentMethod]: { method: M } & z.infer<(typeof schemas)[M]> }[AgentMethod];
export type WriteRequest = Extract<AgentRequest, { method: 'quillfen_create' | 'quillfen_append' | 'quillfen_replace' }>;

export const METHODS = Object.keys(schemas) as AgentMethod[];

export function isWrite(request: AgentRequest): request is WriteRequest {
  return request.method === 'quillfen_create' || request.method === 'quillfen_append' || request.method === 'quillfen_replace';
}

/** The checked request, or `invalid_arguments`. */
export function parseCall(method: string, params: unknown): AgentRequest {
  if (!Object.hasOwn(schemas, method)) agentFail('invalid_arguments');
  const schema = schemas[method as AgentMethod] as z.ZodType;
  const parsed = schema.safeParse(params ?? {});
  if (!parsed.success) agentFail('invalid_arguments');
  return { method, ...(parsed.data as object) } as AgentRequest;
}
