// The discussion section of a cloud card: its comments, "Show resolved", resolving and the form
// with mentions of the project's people.

import { useMemo, useRef, useState } from 'react';
import { errorCode } from '../../../../shell/host/errors';
import { formatDate } from '../../../../shell/i18n/format';
import type { CardRecord } from '../../../../workspace/cards/cards';
import type { Work } from '../../../../workspace/work/work';
import { activePeople } from '../../model/guards';
import type { CardText } from '../messages';
import {
  canComment,
  canResolve,
  cardComments,
  commentAuthor,
  COMMENT_CHARACTERS,
  discussionPoint,
  hasDiscussion,
  insertMention,
  mentionAt,
  mentionOptions,
  resolveShown,
  sendComment,
  type MentionQuery,
} from './model';

interface Props {
  w: Work;
  t: CardText;
  locale: string;
  card: CardRecord;
  /** The user's own name, as the session knows it. */
  me: string | null;
}

export function CardDiscussion({ w, t, locale, card, me }: Props) {
  const [showResolved, setShowResolved] = useState(false);
  const [text, setText] = useState('');
  const [mention, setMention] = useState<MentionQuery | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);
  // The point is what the form was drawn for: a send checks the card and audience against it.
  const point = useMemo(() => discussionPoint(w, card), [w, card.id, card.data.title, card.data.boards, w.accessVersion]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!hasDiscussion(w, card)) return null;
  const comments = cardComments(w, card.id, showResolved);
  const writable = canComment(w, card);
  const resolvable = canResolve(w, card);
  const people = [...activePeople(w).values()].filter((person) => person.id !== w.user?.id);
  const options = mention ? mentionOptions(people, mention.query, locale) : [];

  const authorName = (author: string) => {
    const who = commentAuthor(w, author);
    if ('name' in who) return who.name;
    if ('self' in who) return me ?? t('you');
    return t('guest');
  };

  const follow = (value: string, caret: number) => {
    setText(value);
    setMention(mentionAt(value, caret));
  };

  const choose = (name: string) => {
    if (!mention) return;
    const next = insertMention(text, mention, name);
    if (!next) return;
    setText(next.text);
    setMention(null);
    requestAnimationFrame(() => {
      field.current?.focus();
      field.current?.setSelectionRange(next.caret, next.caret);
    });
  };

  const send = () => {
    if (sending || text.trim() === '') return;
    setSending(true);
    setError(null);
    sendComment(w, point, text)
      .then(() => {
        setText('');
        setMention(null);
      })
      .catch((caught: unknown) => setError(t(errorCode(caught))))
      .finally(() => setSending(false));
  };

  return (
    <section className="card-section card-discussion" aria-label={t('discussion')}>
      <div className="card-section-head">
        <h3 className="card-section-title">{t('discussion')}</h3>
        <label className="card-check">
          <input type="checkbox" checked={showResolved} onChange={(event) => setShowResolved(event.target.checked)} />
          {t('showResolved')}
        </label>
      </div>
      {comments.length === 0 ? (
        <p className="card-empty">{t('noComments')}</p>
      ) : (
        <ol className="card-comments">
          {comments.map((comment) => (
            <li key={comment.id} className={`card-comment${comment.resolved ? ' resolved' : ''}`} data-comment={comment.id}>
              <div className="card-comment-head">
                <span className="card-comment-author">{authorName(comment.author)}</span>
                {comment.created !== '' && <time dateTime={comment.created}>{formatDate(locale, comment.created, true)}</time>}
                {resolvable && (
                  <button
                    type="button"
                    className="btn btn-quiet size-sm"
                    onClick={() => resolveShown(w, comment, !comment.resolved).then(() => setError(null), (caught: unknown) => setError(t(errorCode(caught))))}
                  >
                    {comment.resolved ? t('reopenDiscussion') : t('resolveDiscussion')}
                  </button>
                )}
              </div>
              <p className="card-comment-body">{comment.body}</p>
            </li>
          ))}
        </ol>
      )}
      {writable && (
        <div className="card-comment-form">
          <textarea
            ref={field}
            className="input"
            rows={2}
            aria-label={t('writeComment')}
            placeholder={t('writeComment')}
            maxLength={COMMENT_CHARACTERS}
            value={text}
            onChange={(event) => follow(event.target.value, event.target.selectionStart)}
            onSelect={(event) => setMention(mentionAt(event.currentTarget.value, event.currentTarget.selectionStart))}
            onKeyDown={(event) => {
              if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
                event.preventDefault();
                send();
              } else if (event.key === 'Escape' && mention) {
                event.stopPropagation();
                setMention(null);
              }
            }}
          />
          {options.length > 0 && (
            <ul className="card-mentions" role="listbox" aria-label={t('mention')}>
              {options.map((person) => {
                const fits = insertMention(text, mention!, person.name!) !== null;
                return (
                  <li key={person.id} role="option" aria-selected={false} aria-disabled={!fits}>
                    <button type="button" className="btn btn-quiet size-sm" disabled={!fits} onMouseDown={(event) => event.preventDefault()} onClick={() => choose(person.name!)}>
                      {person.name}
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
          {error && (
            <p className="form-error" role="alert">
              {error}
            </p>
          )}
          <div className="card-row-actions">
            <button type="button" className="btn btn-primary size-sm" disabled={sending || text.trim() === ''} onClick={send}>
              {t('send')}
            </button>
          </div>
        </div>
      )}
      {!writable && error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
