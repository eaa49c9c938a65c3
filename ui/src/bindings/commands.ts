import { invokeCommand } from "./host";

// The uniform outcome of a fallible command.
export type CommandResult<T> = { status: "ok"; data: T } | { status: "error"; error: unknown };

async function toResult<T>(call: Promise<T>): Promise<CommandResult<T>> {
  try {
    return { status: "ok", data: await call };
  } catch (error) {
    // A failure of the call machinery itself is an Error of the page; a command error is the
    // core's error text.
    if (error instanceof Error) throw error;
    return { status: "error", error };
  }
}

export const commands = {
  getAppVersion: (): Promise<CommandResult<string>> => toResult(invokeCommand<string>("get_app_version")),
};
