// "Copy link" of a cloud card: the service's app address with the project, card and board in
// the fragment, which never reaches the server.

import { fail } from '../../../shell/host/errors';

/** The card's link; an origin that is not plain http(s) or carries credentials is `invalid_url`. */
export function cardLink(origin: string | null | undefined, project: string, card: string, board: string | null): string {
  let url: URL;
  try {
    url = new URL(origin ?? '');
  } catch {
    fail('invalid_url');
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.username !== '' || url.password !== '') fail('invalid_url');
  const e = encodeURIComponent;
  const fragment = `project=${e(project)}&card=${e(card)}${board ? `&board=${e(board)}` : ''}`;
  return `${url.origin}/app#${fragment}`;
}
