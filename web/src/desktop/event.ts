// Host events: the page subscribes by name and gets every later emit until it unlistens.
import { Channel, invoke } from './core';

export interface HostEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

export async function listen<T>(event: string, handler: (event: HostEvent<T>) => void): Promise<UnlistenFn> {
  const channel = new Channel<HostEvent<T>>(handler);
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, handler: channel });
  } catch (error) {
    channel.close();
    throw error;
  }
  let done = false;
  return async () => {
    if (done) return;
    done = true;
    channel.close();
    await invoke('plugin:event|unlisten', { event, eventId });
  };
}
