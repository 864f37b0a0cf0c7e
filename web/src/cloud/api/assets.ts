// A project file's bytes from the service, taken only when they are the file the replica lists.

import { QuillfenError } from '../../shell/host/errors';
import type { ApiClient } from './client';

/** What the replica knows of the file: the download must match it. */
export interface AssetShape {
  readonly id: string;
  readonly size: number;
  /** The media type the service stores the file as. */
  readonly type: string;
}

/**
 * Downloads the asset; an answer that is no file, or one of another type or size than the
 * asset's, is `invalid_response`, so a preview never shows bytes under a type it did not expect.
 */
export async function downloadAsset(api: Pick<ApiClient, 'assets'>, project: string, asset: AssetShape, signal?: AbortSignal): Promise<Blob> {
  const answer = await api.assets(project, asset.id, signal);
  if (!(answer instanceof Blob)) throw new QuillfenError('invalid_response');
  const type = answer.type.split(';')[0]!.trim().toLowerCase();
  if (type !== asset.type || answer.size !== asset.size) throw new QuillfenError('invalid_response');
  return answer.type === asset.type ? answer : new Blob([answer], { type: asset.type });
}
