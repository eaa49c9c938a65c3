import type { ReactElement } from "react";
import { render } from "@testing-library/react";
import { installFakeCore, type FakeCore, type FakeCoreOptions } from "./fakeCore";

// Renders with the fake core in place of the desktop host.
export function renderWithCore(element: ReactElement, options: FakeCoreOptions = {}) {
  const core: FakeCore = installFakeCore(window, options);
  return { core, ...render(element) };
}
