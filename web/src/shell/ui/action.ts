// The action runner every view uses: one action at a time, a busy flag, the failed action's
// error code.
import { useCallback, useRef, useState, type FormEvent } from 'react';
import { errorCode } from '../host/errors';

export interface ActionRunner {
  busy: boolean;
  error: string | null;
  /** Resolves true on success, false on failure, nothing when another action still runs. */
  run(action: () => unknown): Promise<boolean | undefined>;
  /** A form-submit handler that runs the action with the form's data. */
  submit(action: (data: FormData) => unknown): (event: FormEvent<HTMLFormElement>) => void;
  clear(): void;
}

export function useAction(): ActionRunner {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The ref, not the state, guards: two clicks in one frame must not both start.
  const running = useRef(false);
  const mounted = useRef(true);
  mounted.current = true;

  const run = useCallback(async (action: () => unknown) => {
    if (running.current) return undefined;
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      await action();
      return true;
    } catch (e) {
      // The code, not the message: "io: detail" must show the text of `io`.
      setError(errorCode(e));
      return false;
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);

  const submit = useCallback(
    (action: (data: FormData) => unknown) => (event: FormEvent<HTMLFormElement>) => {
      event.preventDefault();
      const data = new FormData(event.currentTarget);
      void run(() => action(data));
    },
    [run],
  );

  const clear = useCallback(() => setError(null), []);
  return { busy, error, run, submit, clear };
}
