import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
// The sheet comes first: its @layer statement fixes the layer order before any view's sheet.
import './styles/main.css';
import { App } from './root';
import { readLanguagePreference, systemLocale } from './shell/i18n/translator';
import { loadTexts } from './shell/i18n/texts';
import { holdResizeTargets } from './shell/resizeTargets';

// Before any view observes a size (see resizeTargets.ts).
holdResizeTargets();

if (window.__QUILLFEN_TESTING__ === true) void import('./testing').then((hooks) => hooks.installTestHooks());

// The Russian texts come in a chunk of their own: the first frame waits for them only when it
// shows Russian (a chunk that fails to load leaves the English texts).
const preference = readLanguagePreference();
const locale = preference === 'auto' ? systemLocale(navigator.languages?.length ? navigator.languages : [navigator.language]) : preference;
const root = document.getElementById('root');
if (root) {
  void loadTexts(locale)
    .catch(() => {})
    .then(() =>
      createRoot(root).render(
        <StrictMode>
          <App />
        </StrictMode>,
      ),
    );
}
