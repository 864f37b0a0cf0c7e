import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { readEnvironment, type Environment } from './shell/command';
import { errorCode } from './shell/errors';
import './styles/main.css';

if (window.__QUILLFEN_TESTING__ === true) void import('./testing').then((hooks) => hooks.installTestHooks());

function App() {
  const [env, setEnv] = useState<Environment | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    readEnvironment().then(setEnv, (e: unknown) => setError(errorCode(e)));
  }, []);
  return (
    <main className="boot">
      <h1>Quillfen</h1>
      <p data-testid="version">{env ? env.version : error ?? ''}</p>
    </main>
  );
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
