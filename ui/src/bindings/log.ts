// The interface's console logger. Only errors and warnings are written; info and debug are kept
// quiet in the shipped program.

type LogMethod = (message: string, ...values: unknown[]) => void;

export interface UiLog {
  error: LogMethod;
  warn: LogMethod;
  info: LogMethod;
  debug: LogMethod;
}

const silent: LogMethod = () => {};

export const uiLog: UiLog = {
  error: (message, ...values) => console.error(message, ...values),
  warn: (message, ...values) => console.warn(message, ...values),
  info: silent,
  debug: silent,
};
