// The stand-in service's live channel: single-use tickets, one socket per client that says
// hello with its ticket first, version frames after every accepted change (with the page's
// state when one page changed and its state is small), and cursors relayed as presence to the
// project's other clients. Sockets are peers {send(text), close()}: the HTTPS server's upgrades
// (through `ws`) and the unit tests' in-process sockets both plug in here.
import { randomBytes } from 'node:crypto';
import { WebSocketServer } from 'ws';

const TICKET_MS = 60_000;
const STATE_CHARS = 65_536;

export function installLive(service) {
  const tickets = new Map();
  /** Open channels: {peer, project, user, joined}. */
  const channels = new Set();
  service.liveChannels = channels;
  /** 'close': the service closes every new socket right after its hello, before any frame. */
  service.liveFault = null;

  service.route('POST', '/projects/:project/ticket', (call) => {
    const project = service.projectFor(call);
    const ticket = randomBytes(24).toString('base64url');
    tickets.set(ticket, { project: project.id, user: call.user.id, expires: service.now() + TICKET_MS });
    return { ticket };
  });

  const send = (channel, frame) => {
    try {
      channel.peer.send(JSON.stringify(frame));
    } catch {
      // the socket went meanwhile
    }
  };

  service.changeListeners.push((project, version, pageId) => {
    const frame = { version };
    const page = pageId && project.pages.get(pageId);
    if (page && !page.deleted) {
      const state = Buffer.from(service.Y.encodeStateAsUpdate(page.doc)).toString('base64');
      if (state.length <= STATE_CHARS) frame.page = { id: page.id, visibility: project.visibility, state };
    }
    for (const channel of channels) if (channel.joined && channel.project === project.id) send(channel, frame);
  });

  /** A new socket at `path`; answers the functions that feed it frames and its end. */
  service.connectLive = (path, peer) => {
    const match = /^\/v1\/projects\/([^/]+)\/live$/.exec(path);
    if (!match) {
      peer.close();
      return { frame() {}, closed() {} };
    }
    const channel = { peer, project: decodeURIComponent(match[1]), user: null, joined: false };
    channels.add(channel);
    return {
      frame(text) {
        let frame;
        try {
          frame = JSON.parse(text);
        } catch {
          frame = null;
        }
        if (!frame || typeof frame !== 'object') return peer.close();
        if (!channel.joined) {
          const held = tickets.get(frame.ticket);
          tickets.delete(frame.ticket);
          if (!held || held.project !== channel.project || held.expires < service.now() || frame.protocol !== 1) return peer.close();
          channel.user = held.user;
          channel.joined = true;
          if (service.liveFault === 'close') return peer.close();
          return;
        }
        const { page, block, offset } = frame;
        if (typeof page !== 'string' || typeof block !== 'string' || !Number.isSafeInteger(offset)) return;
        const presence = { user: channel.user, cursor: { page, block, offset } };
        for (const other of channels) if (other !== channel && other.joined && other.project === channel.project) send(other, { presence });
      },
      closed() {
        channels.delete(channel);
      },
    };
  };

  const server = new WebSocketServer({ noServer: true, maxPayload: 1 << 20 });
  service.upgrade = (req, socket, head) => {
    server.handleUpgrade(req, socket, head, (ws) => {
      const fed = service.connectLive(new URL(req.url, 'https://service.invalid').pathname, { send: (text) => ws.send(text), close: () => ws.close() });
      ws.on('message', (data) => fed.frame(String(data)));
      ws.on('close', () => fed.closed());
    });
  };
  service.onClose(() => {
    for (const channel of channels) channel.peer.close();
    server.close();
  });
}
