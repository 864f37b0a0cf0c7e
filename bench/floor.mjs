// The floor of a search-as-you-type measure: a plain input over the window that filters and sorts
// the same names with no framework between the key and the rows, `rows` of them drawn.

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
