// A thread of comments: its list, "Show resolved", resolving and the form with mentions of the
// project's people. A card's discussion and a page's discussion panel show the same one.

import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { errorCode } from '../../../../shell/host/errors';
import { formatDate } from '../../../../shell/i18n/format';
import type { Work } from '../../../../workspace/work/work';
import { activePeople } from '../../model/guards';
import type { CardText } from '../messages';
import { commentAuthor, COMMENT_CHARACTERS, insertMention, mentionAt, mentionOptions, type CardComment, type MentionQuery } from './model';
import './thread.css';

export interface CommentThreadProps {
  w: Work;
  t: CardText;
  locale: string;
  /** The user's own name, as the session knows it. */
  me: string | null;
  /** The thread's comments in order, resolved ones when asked for. */
  comments(showResolved: boolean): CardComment[];
  writable: boolean;
  resolvable: boolean;
  /** Sends the text; a refusal keeps it in the form. */
  send(text: string): Promise<unknown>;
  resolve(comment: CardComment, resolved: boolean): Promise<void>;
  /** Before "Show resolved" in the thread's head: a section's title. */
  title?: ReactNode;
}

export function CommentThread({ w, t, locale, me, comments: list, writable, resolvable, send: deliver, resolve, title }: CommentThreadProps) {
  const [showResolved, setShowResolved] = useState(false);
  const [text, setText] = useState('');
  const [mention, setMention] = useState<MentionQuery | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);
  // Where the caret goes once a chosen name is in the field: set as the text is drawn, before
  // any later key, so that the next letters typed follow the name.
  const caret = useRef<number | null>(null);
  useLayoutEffect(() => {
    const at = caret.current;
    if (at === null) return;
    caret.current = null;
    field.current?.focus();
    field.current?.setSelectionRange(at, at);
  }, [text]);
  const comments = list(showResolved);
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
    caret.current = next.caret;
    setText(next.text);
    setMention(null);
  };

  const send = () => {
    if (sending || text.trim() === '') return;
    setSending(true);
    setError(null);
    deliver(text)
      .then(() => {
        setText('');
        setMention(null);
      })
      .catch((caught: unknown) => setError(t(errorCode(caught))))
      .finally(() => setSending(false));
  };

  return (
    <>
      <div className="card-section-head comment-thread-head">
        {title}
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
                    onClick={() => resolve(comment, !comment.resolved).then(() => setError(null), (caught: unknown) => setError(t(errorCode(caught))))}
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
    </>
  );
}
