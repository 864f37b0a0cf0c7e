// The stand-in's project removal and departure, which the start screen's cloud entries use:
// the owner deletes a project by sending its exact name; a member leaves through the member
// route the accounts area serves. Installed as an area: createService({areas: [installLinks]}).
import { refuse } from '../service.mjs';

export function installLinks(service) {
  service.route('DELETE', '/projects/:project', (call) => {
    const project = service.projectFor(call);
    if (service.role(project, call.user.id) < 4) refuse(403, 'forbidden');
    if (project.personal) refuse(403, 'forbidden');
    if (call.body?.name !== project.name) refuse(422, 'invalid_name');
    service.projects.delete(project.id);
    return { ok: true };
  });
}
