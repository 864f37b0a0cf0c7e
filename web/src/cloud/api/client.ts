// The web client's one object for the cloud REST API: one method per endpoint, each naming
// only its HTTP method and path and handing the body to the transport.
import { isDesktop } from '../../shell/host/command';
import { fetchTransport, nativeTransport, type AccountGetter, type Transport, type UploadBody } from './transport';

const e = encodeURIComponent;

type Body = Record<string, unknown>;

export class ApiClient {
  constructor(readonly send: Transport) {}

  // ---- account ----
  register = (body: Body) => this.send('POST', '/auth/register', body);
  login = (body: Body) => this.send('POST', '/auth/login', body);
  forgot = (body: Body) => this.send('POST', '/auth/forgot', body);
  resend = (body: Body) => this.send('POST', '/auth/resend', body);
  verify = (body: Body) => this.send('POST', '/auth/verify', body);
  reset = (body: Body) => this.send('POST', '/auth/reset', body);
  logout = () => this.send('POST', '/auth/logout');
  authOptions = () => this.send('GET', '/auth/options');
  me = () => this.send('GET', '/auth/me');
  profile = (fields: Body) => this.send('PATCH', '/auth/me', fields);
  deleteAccount = (body: Body) => this.send('DELETE', '/auth/me', body);
  accountSecurity = () => this.send('GET', '/auth/me/security');
  changeSecurity = (body: Body) => this.send('POST', '/auth/me/security', body);
  profileImage = (kind: 'avatar' | 'cover', signal?: AbortSignal) => this.send('GET', `/auth/me/images/${e(kind)}`, undefined, signal);
  setProfileImage = (kind: 'avatar' | 'cover', body: Body) => this.send('PUT', `/auth/me/images/${e(kind)}`, body);
  sessions = () => this.send('GET', '/auth/sessions');
  revokeSession = (session: string) => this.send('DELETE', `/auth/sessions/${e(session)}`);

  // ---- projects ----
  projects = () => this.send('GET', '/projects');
  create = (body: { id: string; name: string }) => this.send('POST', '/projects', body);
  summary = () => this.send('GET', '/summary');
  deleteProject = (project: string, body: { name: string }) => this.send('DELETE', `/projects/${e(project)}`, body);
  changes = (project: string, cursor = 0) => this.send('GET', `/projects/${e(project)}/changes?after=${e(String(cursor))}`);
  setFolderLink = (project: string, link: string, body: { status: string }) =>
    this.send('PUT', `/projects/${e(project)}/folder-links/${e(link)}`, body);
  removeFolderLink = (project: string, link: string) => this.send('DELETE', `/projects/${e(project)}/folder-links/${e(link)}`);
  search = (project: string, query: Body, signal?: AbortSignal) => this.send('POST', `/projects/${e(project)}/search`, query, signal);
  history = (project: string, object: string) => this.send('GET', `/projects/${e(project)}/history/${e(object)}`);
  trash = (project: string) => this.send('GET', `/projects/${e(project)}/trash`);
  previewTrash = (project: string, page: string, body: Body) => this.send('POST', `/projects/${e(project)}/trash/${e(page)}/preview`, body);
  restoreTrash = (project: string, page: string, body: Body) => this.send('POST', `/projects/${e(project)}/trash/${e(page)}/restore`, body);
  purgeTrash = (project: string, page: string, body: Body) => this.send('POST', `/projects/${e(project)}/trash/${e(page)}/purge`, body);
  command = (project: string, body: { id: string; visibility: number; change: unknown }) =>
    this.send('POST', `/projects/${e(project)}/commands`, body);
  inboxTargets = (project: string) => this.send('GET', `/projects/${e(project)}/inbox-targets`);
  inboxOrder = (project: string, board: string) => this.send('GET', `/projects/${e(project)}/inbox-targets/${e(board)}`);
  transferInbox = (project: string, body: Body) => this.send('POST', `/projects/${e(project)}/inbox-transfer`, body);
  copyToInbox = (project: string, body: Body) => this.send('POST', `/projects/${e(project)}/copy-to-inbox`, body);
  transferList = (project: string, body: { id: string; visibility: number; change: unknown }[]) =>
    this.send('POST', `/projects/${e(project)}/list-transfer`, body);
  importPages = (project: string, body: unknown) => this.send('POST', `/projects/${e(project)}/import`, body);
  ticket = (project: string) => this.send('POST', `/projects/${e(project)}/ticket`);
  openMcp = (project: string, body: Body) => this.send('POST', `/projects/${e(project)}/mcp`, body);
  pollMcp = (project: string, links: string[], signal?: AbortSignal) => this.send('POST', `/projects/${e(project)}/mcp/poll`, links, signal);
  controlMcp = (project: string, link: string, body: Body) => this.send('POST', `/projects/${e(project)}/mcp/${e(link)}`, body);
  closeMcp = (project: string, link: string) => this.send('DELETE', `/projects/${e(project)}/mcp/${e(link)}`);
  assets = (project: string, asset: string, signal?: AbortSignal) => this.send('GET', `/projects/${e(project)}/assets/${e(asset)}`, undefined, signal);
  upload = (project: string, asset: string, body: UploadBody) => this.send('PUT', `/projects/${e(project)}/assets/${e(asset)}`, body);
  deleteAsset = (project: string, asset: string) => this.send('DELETE', `/projects/${e(project)}/assets/${e(asset)}`);
  grants = (project: string) => this.send('GET', `/projects/${e(project)}/grants`);
  share = (project: string, body: Body) => this.send('POST', `/projects/${e(project)}/grants`, body);
  preview = (project: string, body: Body) => this.send('POST', `/projects/${e(project)}/preview`, body);
  revoke = (project: string, grant: string) => this.send('DELETE', `/projects/${e(project)}/grants/${e(grant)}`);
  permission = (project: string, member: string, body: { role: number; expires: unknown }) =>
    this.send('PATCH', `/projects/${e(project)}/members/${e(member)}`, body);
  removeMember = (project: string, member: string) => this.send('DELETE', `/projects/${e(project)}/members/${e(member)}`);

  // ---- invitations, guests, plugins ----
  accept = (body: { token: string }) => this.send('POST', '/invitations/accept', body);
  inbox = () => this.send('GET', '/inbox');
  guest = (body: Body, signal?: AbortSignal) => this.send('POST', '/guest', body, signal);
  guestFile = (body: Body) => this.send('POST', '/guest', body);
  searchPlugins = (query: Body, signal?: AbortSignal) => this.send('POST', '/plugins/search', query, signal);
  myPlugins = () => this.send('GET', '/plugins/mine');
  pluginPackage = (key: string) => this.send('GET', `/plugins/${e(key)}`);
  withdrawPlugin = (key: string) => this.send('DELETE', `/plugins/${e(key)}`);
  pluginVersion = (key: string, version: string) => this.send('GET', `/plugins/${e(key)}/versions/${e(version)}`);
  publishPlugin = (body: Body) => this.send('POST', '/plugins', body);
}

/**
 * The client of this page: through the host on the desktop, which awaits `confirm` before
 * every call that names an account; the page's own origin in the web build.
 */
export function createApi(account: AccountGetter, confirm?: () => Promise<void>): ApiClient {
  if (isDesktop()) return new ApiClient(nativeTransport(account, confirm));
  return new ApiClient(fetchTransport('', (input, init) => fetch(input, init), account));
}
