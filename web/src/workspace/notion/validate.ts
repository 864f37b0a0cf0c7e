// The checks a plan passes before it is shown and again before it is written.

import { parseBlocks } from '../document/blocks';
import { utf8Length } from '../files/paths';
import { importFail } from '../imports/errors';
import { IMPORT_LIMITS } from '../imports/limits';
import { nameKey } from '../imports/names';
import { pauseForPage } from '../imports/pause';
import { PathRegistry } from '../imports/registry';
import { checkDensity, checkText } from './text';

interface Plan {
  pages: readonly { path: string; text: string }[];
  assets: readonly { path: string; bytes: Uint8Array }[];
}

const MEDIA = /\.(?:png|apng|jpe?g|jfif|jpe|gif|webp|avif|bmp|heic|heif|tiff?|mp3|wav|ogg|m4a|mp4|webm|pdf)$/i;
const stem = (path: string) => nameKey(path.replace(/\.(?:md|markdown)$/i, ''));
const pause = pauseForPage;

export async function validatePlan(plan: Plan): Promise<void> {
  if (plan.pages.length === 0) importFail('empty');
  if (plan.pages.length > IMPORT_LIMITS.pages || plan.pages.length + plan.assets.length > IMPORT_LIMITS.entries) importFail('limit');
  const registry = new PathRegistry();
  const stems = new Set<string>();
  let text = 0;
  let since = performance.now();
  const tick = async () => {
    if (performance.now() - since > 16) {
      await pause();
      since = performance.now();
    }
  };
  for (const page of plan.pages) {
    registry.add(page.path);
    if (!/\.(?:md|markdown)$/i.test(page.path)) importFail('path', page.path);
    const key = stem(page.path);
    if (stems.has(key)) importFail('collision', page.path);
    stems.add(key);
    text += page.text.length;
    if (text > IMPORT_LIMITS.text) importFail('limit', page.path);
    checkText(page.text, page.path);
    checkDensity(page.text, page.path);
    if (parseBlocks(page.text).length > IMPORT_LIMITS.blocks) importFail('page', page.path);
    await tick();
  }
  let total = plan.pages.reduce((sum, page) => sum + utf8Length(page.text), 0);
  for (const asset of plan.assets) {
    registry.add(asset.path);
    if (!MEDIA.test(asset.path) || asset.bytes.length === 0) importFail('path', asset.path);
    if (stems.has(stem(asset.path))) importFail('collision', asset.path);
    if (asset.bytes.length > IMPORT_LIMITS.asset) importFail('limit', asset.path);
    total += asset.bytes.length;
    if (total > IMPORT_LIMITS.expanded) importFail('limit', asset.path);
  }
}
