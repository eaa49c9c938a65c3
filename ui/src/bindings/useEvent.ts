import { useEffect, useEffectEvent } from "react";
import { subscribeEvent } from "./host";

// Listens to one core event while the component is mounted. The subscription is asynchronous: on
// unmount it is released as soon as it completes, so one that completes late is not leaked.
export function useEvent<T>(event: string, handler: (payload: T) => void): void {
  const onEvent = useEffectEvent(handler);
  useEffect(() => {
    let released = false;
    const pending = subscribeEvent<T>(event, (message) => {
      if (!released) onEvent(message.payload);
    });
    pending.catch(() => {});
    return () => {
      released = true;
      void pending.then((unsubscribe) => unsubscribe()).catch(() => {});
    };
  }, [event]);
}
