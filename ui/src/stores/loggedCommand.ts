// How the list stores run a command: an error result or a thrown failure is logged under
// `context` and handed back with its text, so no store operation ever throws to its caller.
import type { CommandResult } from "../bindings/commands";
import { errorText } from "../bindings/errorText";
import { uiLog } from "../bindings/log";
import type { CommandOutcome } from "./outcome";

export async function loggedCommand<T>(
  context: string,
  run: () => Promise<CommandResult<T>>,
): Promise<CommandOutcome<T>> {
  try {
    const result = await run();
    if (result.status === "ok") return { ok: true, data: result.data };
    uiLog.error(context, result.error);
    return { ok: false, error: String(result.error) };
  } catch (error) {
    uiLog.error(context, error);
    return { ok: false, error: errorText(error) };
  }
}
