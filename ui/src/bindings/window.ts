// Operations of the page's own window, as the shell grants them to it (the widget window holds
// these). Positions are physical pixels of the outer top-left corner; sizes are logical pixels.
import { invokeCommand, subscribeEvent } from "./host";

export interface PhysicalPosition {
  x: number;
  y: number;
}

const op = (name: string) => `plugin:window|${name}`;

export const currentWindow = {
  outerPosition: () => invokeCommand<PhysicalPosition>(op("outer_position")),
  scaleFactor: () => invokeCommand<number>(op("scale_factor")),
  setSize: (width: number, height: number) => invokeCommand<null>(op("set_size"), { width, height }),
  setPosition: (x: number, y: number) => invokeCommand<null>(op("set_position"), { x, y }),
  startDragging: () => invokeCommand<null>(op("start_dragging")),
  setIgnoreCursorEvents: (ignore: boolean) => invokeCommand<null>(op("set_ignore_cursor_events"), { ignore }),
  // Called with the new outer position whenever the window moves, whatever moved it.
  onMoved: (handler: (position: PhysicalPosition) => void) =>
    subscribeEvent<PhysicalPosition>("window-moved", (event) => handler(event.payload)),
};
