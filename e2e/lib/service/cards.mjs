// The stand-in's card extras: the revision list of one object, as the card's activity reads it.

export function install(service) {
  service.route('GET', '/projects/:project/history/:object', (call) => {
    const project = service.projectFor(call, 3);
    return project.history.filter((entry) => entry.object === call.params.object).map((entry) => structuredClone(entry));
  });
}
