// What the agent executor needs of the cloud service: the two REST calls of a plan's checks and
// a sync of the project's engine. The window passes an implementation over the REST client
// once one exists; until then cloud plans cannot be verified.

/** One access grant of a cloud project, as the service lists them. */
export interface McpGrant {
  kind?: string;
  page?: string | null;
  revoked?: boolean;
  expires?: number | string | null;
  accepted?: boolean;
  deadline?: number | string | null;
  invitation?: boolean;
}

export interface McpChanges {
  project: { id: string; visibility: number; role: number; version: number };
  cursor: number;
  more: boolean;
}

export interface McpCloud {
  /** GET /projects/{id}/grants */
  grants(project: string): Promise<McpGrant[]>;
  /** GET /projects/{id}/changes?after={cursor} */
  changes(project: string, after: number): Promise<McpChanges>;
  /** A sync of the project's engine, when one runs. */
  sync(): Promise<void> | null;
  /** Schedules a sync after the service refused the project. */
  scheduleSync(): void;
}

const time = (value: number | string | null | undefined) => (typeof value === 'number' ? value : typeof value === 'string' ? Date.parse(value) : NaN);

/** A grant that still gives access now. */
export function liveGrant(grant: McpGrant, now = Date.now()): boolean {
  if (grant.revoked) return false;
  const expires = time(grant.expires);
  if (!Number.isNaN(expires) && expires <= now) return false;
  if (grant.invitation) {
    const deadline = time(grant.deadline);
    return !!grant.accepted || Number.isNaN(deadline) || deadline > now;
  }
  return true;
}
