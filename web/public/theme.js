// Applies the stored theme and personal colours before the first paint.
(function () {
  try {
    var root = document.documentElement;
    var stored = localStorage.getItem('qf:theme');
    var dark =
      stored === 'dark' ||
      (stored === 'system' && window.matchMedia('(prefers-color-scheme: dark)').matches);
    var theme = dark ? 'dark' : 'light';
    root.setAttribute('data-theme', theme);
    var raw = localStorage.getItem('qf:design');
    var design = raw === null ? null : JSON.parse(raw);
    var tokens = design && design.tokens && design.tokens[theme];
    if (!tokens || window.matchMedia('(forced-colors: active)').matches) return;
    var names = [
      '--accent', '--accent-hover', '--accent-soft', '--on-accent', '--action', '--action-hover',
      '--on-action', '--selection', '--ribbon-left', '--ribbon-middle', '--ribbon-right', '--canvas',
      '--sidebar', '--surface', '--popover', '--card', '--input', '--hover', '--active', '--selected',
    ];
    for (var i = 0; i < names.length; i++) {
      var value = tokens[names[i]];
      if (typeof value === 'string' && /^#[0-9a-fA-F]{6}$/.test(value)) {
        root.style.setProperty(names[i], value);
      }
    }
    if (root.style.getPropertyValue('--accent')) root.setAttribute('data-personalized', '');
  } catch (e) {
    // No storage or a damaged design: keep the page's defaults.
  }
})();
