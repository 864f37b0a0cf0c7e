// The app's one window as the page sees it.
import { invoke } from './core';
import { listen, type UnlistenFn } from './event';

export const CLOSE_REQUESTED = 'quillfen://close-requested';

export class CloseRequestedEvent {
  private prevented = false;
  preventDefault(): void {
    this.prevented = true;
  }
  isPreventDefault(): boolean {
    return this.prevented;
  }
}

// While a handler is registered the window does not close by itself: the handler runs, and the
// window is destroyed afterwards unless the handler prevented it.
export async function onCloseRequested(
  handler: (event: CloseRequestedEvent) => void | Promise<void>,
): Promise<UnlistenFn> {
  return listen<null>(CLOSE_REQUESTED, async () => {
    const event = new CloseRequestedEvent();
    await handler(event);
    if (!event.isPreventDefault()) await destroyWindow();
  });
}

export function destroyWindow(): Promise<void> {
  return invoke('plugin:window|destroy');
}
