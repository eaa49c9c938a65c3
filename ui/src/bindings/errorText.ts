// The text of a failed call: the core's error text as it rejected the call, or the message of an
// error the page itself threw (the wrappers throw the core's text as an Error's message).
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
