// The page's only way to the core: the host object that the desktop shell injects into every page
// before the page's own script runs. Commands go out by name with an object of named arguments and
// come back as a value or a rejection carrying the core's error text; events come in by name.

export interface HostEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type HostEventHandler<T = unknown> = (event: HostEvent<T>) => void;

export interface Host {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: HostEventHandler): Promise<() => void>;
}

declare global {
  interface Window {
    __host?: Host;
  }
}

function host(): Host {
  const found = window.__host;
  if (!found) {
    throw new Error("The desktop host is not available in this page");
  }
  return found;
}

// Calls one command; resolves with the handler's value, rejects with its error text.
export function invokeCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return host().invoke(name, args) as Promise<T>;
}

// Subscribes to an event; resolves with the function that ends the subscription.
export function subscribeEvent<T = unknown>(event: string, handler: HostEventHandler<T>): Promise<() => void> {
  return host().listen(event, handler as HostEventHandler);
}

// Sends an event with its payload to every window, this one included.
export async function emitEvent(event: string, payload: unknown): Promise<void> {
  await host().invoke("plugin:event|emit", { event, payload });
}
