// A cloud project as most cloud tests begin: the program signed in as Ann with her new cloud
// project open, alone in it (`startSolo`), or in "Team" with Bob a member with edit rights whom
// the project's people name (`startTeam`).
import { startApp, tempHome } from './app.mjs';
import { startCloud } from './service.mjs';

/**
 * Starts the stand-in (with `areas`) and the program in English, Ann signed in and her new cloud
 * project `name` open. `people` are the users the service knows, Ann first; `prepare(service,
 * users)` runs before the program starts. On a failure what was started is stopped again.
 */
async function signedIn({ areas, name, people, prepare = () => null }) {
  const home = tempHome();
  home.env.LANGUAGE = 'en';
  const cloud = await startCloud(home, { areas });
  const users = people.map((user) => cloud.service.addUser(user));
  const prepared = prepare(cloud.service, users);
  const app = await startApp(home);
  const run = { home, cloud, app, ann: users[0], project: null };
  try {
    await app.hook('login', { email: 'ann@example.com', password: 'pw-ann-1' });
    const { project } = await app.hook('createCloud', name);
    if (!project) throw new Error('the cloud project did not open');
    run.project = project;
  } catch (e) {
    await stopTeam(run);
    throw e;
  }
  return { run, users, prepared };
}

/** Ann alone in her new cloud project `name`; `stopTeam` ends it. */
export async function startSolo({ areas = [], name = 'Team' } = {}) {
  const { run } = await signedIn({ areas, name, people: [{ email: 'ann@example.com', password: 'pw-ann-1', name: 'Ann' }] });
  return run;
}

/**
 * Ann and Bob in "Team" (or `name`). `names` are the people's display names; `personal` also
 * gives Ann her personal space before the program starts, so the project list has it.
 */
export async function startTeam({ areas = [], names = { ann: 'Ann', bob: 'Bob Stone' }, personal = false, name = 'Team' } = {}) {
  const { run, users, prepared } = await signedIn({
    areas,
    name,
    people: [
      { email: 'ann@example.com', password: 'pw-ann-1', name: names.ann },
      { email: 'bob@example.com', password: 'pw-bob-1', name: names.bob },
    ],
    prepare: (service, [ann]) => (personal ? service.createProject({ name: 'Ann’s space', owner: ann.id, personal: true }) : null),
  });
  const [ann, bob] = users;
  const team = { ...run, bob, personal: prepared, held: null };
  try {
    const held = team.cloud.service.projects.get(team.project);
    held.members.set(bob.id, { role: 3 });
    held.people = [
      { id: ann.id, name: names.ann, role: 4 },
      { id: bob.id, name: names.bob, role: 3 },
    ];
    team.held = held;
  } catch (e) {
    await stopTeam(team);
    throw e;
  }
  return team;
}

/** Ends the program and the service and removes the home. */
export async function stopTeam(team) {
  await team?.app?.stop();
  await team?.cloud?.stop();
  team?.home?.cleanup();
}
