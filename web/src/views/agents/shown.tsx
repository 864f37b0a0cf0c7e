// Agent-supplied and page texts shown as text only, with invisible characters marked.
import { Fragment } from 'react';
import type { Text } from '../room/messages';

const INVISIBLE = /(\p{Default_Ignorable_Code_Point})/u;

export function Shown({ text, t }: { text: string; t: Text }) {
  const parts = text.split(INVISIBLE);
  if (parts.length === 1) return <>{text}</>;
  return (
    <>
      {parts.map((part, k) =>
        k % 2 === 1 ? (
          <mark key={k} className="mcp-invisible" title={t('mcpInvisible')}>
            {`U+${part.codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0')}`}
          </mark>
        ) : (
          <Fragment key={k}>{part}</Fragment>
        ),
      )}
    </>
  );
}
