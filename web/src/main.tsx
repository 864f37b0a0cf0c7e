import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
// The sheet comes first: its @layer statement fixes the layer order before any view's sheet.
import './styles/main.css';
import { App } from './root';

if (window.__QUILLFEN_TESTING__ === true) void import('./testing').then((hooks) => hooks.installTestHooks());

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
