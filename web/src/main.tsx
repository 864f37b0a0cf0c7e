import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './shell/root';
import './styles/main.css';

if (window.__QUILLFEN_TESTING__ === true) void import('./testing').then((hooks) => hooks.installTestHooks());

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
