// A search-as-you-type measure and its floor: keys typed one at a time, each timed from its
// keydown to the end of the next frame; and a plain input over the window that filters and sorts
// the same names with no framework between the key and the rows, `rows` of them drawn.

const pause = (time) => new Promise((done) => setTimeout(done, time));

/**
 * Times each key from its keydown to the end of the next frame, typing `text` one key at a time
 * into the focused field, `runs` times with the field emptied between runs (those keys not timed).
 */
export async function typeTimed(browser, text, runs = 1) {
  await browser.execute(() => {
    window.__benchKeys = { on: false, times: [] };
    if (window.__benchTimer) return;
    window.__benchTimer = true;
    window.addEventListener(
      'keydown',
      () => {
        const held = window.__benchKeys;
        if (!held.on) return;
        const start = performance.now();
        requestAnimationFrame(() => setTimeout(() => held.times.push(performance.now() - start), 0));
      },
      { capture: true },
    );
  });
  for (let run = 0; run < runs; run++) {
    await browser.execute(() => (window.__benchKeys.on = true));
    for (const ch of text) {
      await browser.action('key').down(ch).up(ch).perform();
      await pause(250);
    }
    await pause(300);
    await browser.execute(() => (window.__benchKeys.on = false));
    for (let k = 0; k < text.length; k++) await browser.action('key').down('\uE003').up('\uE003').perform();
    await pause(800);
  }
  return browser.execute(() => window.__benchKeys.times.splice(0));
}

/** Puts the floor over the window with the input focused; `removeFilterFloor` takes it away. */
export function installFilterFloor(browser, names, rows) {
  return browser.execute(
    (all, limit) => {
      const box = document.createElement('div');
      box.id = 'bench-floor';
      box.style.cssText = 'position:fixed;inset:0;z-index:5000;background:var(--canvas);padding:2rem;overflow:auto';
      const input = document.createElement('input');
      const list = document.createElement('table');
      box.append(input, list);
      document.body.append(box);
      const collator = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });
      input.addEventListener('input', () => {
        const wanted = input.value.toLowerCase();
        const found = all.filter((name) => name.toLowerCase().includes(wanted)).sort((a, b) => collator.compare(a, b)).slice(0, limit);
        list.replaceChildren(
          ...found.map((name) => {
            const tr = document.createElement('tr');
            const td = document.createElement('td');
            td.textContent = name;
            tr.append(td);
            return tr;
          }),
        );
      });
      input.focus();
    },
    names,
    rows,
  );
}

export function removeFilterFloor(browser) {
  return browser.execute(() => document.getElementById('bench-floor').remove());
}
