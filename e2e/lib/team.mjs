// A team's cloud project as most cloud tests begin: the program signed in as Ann, her new cloud
// project "Team" open, and Bob a member with edit rights whom the project's people name.
import { startApp, tempHome } from './app.mjs';
import { startCloud } from './service.mjs';

/**
 * Starts the stand-in (with `areas`) and the program in English. `names` are the people's
 * display names; `personal` also gives Ann her personal space before the program starts, so the
 * project list has it. `stop()` ends the program and the service and removes the home.
 */
export async function startTeam({ areas = [], names = { ann: 'Ann', bob: 'Bob Stone' }, personal = false, name = 'Team' } = {}) {
  const home = tempHome();
  home.env.LANGUAGE = 'en';
  const cloud = await startCloud(home, { areas });
  const ann = cloud.service.addUser({ email: 'ann@example.com', password: 'pw-ann-1', name: names.ann });
  const bob = cloud.service.addUser({ email: 'bob@example.com', password: 'pw-bob-1', name: names.bob });
  const space = personal ? cloud.service.createProject({ name: 'Ann’s space', owner: ann.id, personal: true }) : null;
  const app = await startApp(home);
  const team = { home, cloud, app, ann, bob, personal: space, project: null, held: null };
  try {
    await app.hook('login', { email: 'ann@example.com', password: 'pw-ann-1' });
    const { project } = await app.hook('createCloud', name);
    if (!project) throw new Error('the cloud project did not open');
    const held = cloud.service.projects.get(project);
    held.members.set(bob.id, { role: 3 });
    held.people = [
      { id: ann.id, name: names.ann, role: 4 },
      { id: bob.id, name: names.bob, role: 3 },
    ];
    Object.assign(team, { project, held });
  } catch (e) {
    await stopTeam(team);
    throw e;
  }
  return team;
}

export async function stopTeam(team) {
  await team?.app?.stop();
  await team?.cloud?.stop();
  team?.home?.cleanup();
}
