// How the list stores run a command: an error result or a thrown failure is logged under
// `context` and gives null, so no store operation ever throws to its caller.
import type { CommandResult } from "../bindings/commands";
import { uiLog } from "../bindings/log";

export async function loggedCommand<T>(
  context: string,
  run: () => Promise<CommandResult<T>>,
): Promise<{ data: T } | null> {
  try {
    const result = await run();
    if (result.status === "ok") return { data: result.data };
    uiLog.error(context, result.error);
  } catch (error) {
    uiLog.error(context, error);
  }
  return null;
}
