// The command bindings against the core's command registry (written by the build as
// build/command_registry.json): same commands in the same order, same names, same argument keys in
// the same order, and the result presentation the registry's result kind asks for.
import { afterEach, describe, expect, inject, it } from "vitest";
import { commands } from "./commands";
import "../testing/registry";

const registry = inject("commandRegistry");
const registryCommands = registry?.commands ?? [];
type Binding = (...args: unknown[]) => Promise<unknown>;
const bindings = commands as unknown as Record<string, Binding>;

afterEach(() => {
  delete window.__host;
});

// A host that answers every call with `answer` and records what it was asked.
function fakeHost(answer: () => Promise<unknown>) {
  const calls: { cmd: string; args: Record<string, unknown> | undefined }[] = [];
  window.__host = {
    invoke: (cmd, args) => {
      calls.push({ cmd, args });
      return answer();
    },
    listen: async () => () => {},
  };
  return calls;
}

describe("command bindings", () => {
  it("has the registry the build wrote", () => {
    expect(registry, `no command registry at ${inject("commandRegistryPath")}: build the project first`).not.toBeNull();
    expect(registryCommands).toHaveLength(64);
  });

  it("offers one method per command, in the registry's order and under its camelCase name", () => {
    expect(Object.keys(commands)).toEqual(registryCommands.map((command) => command.binding));
  });

  it.each(registryCommands.map((command) => [command.name, command] as const))(
    "%s sends its name and its arguments under the registry's keys",
    async (_name, command) => {
      const binding = bindings[command.binding];
      expect(typeof binding).toBe("function");
      expect(binding.length).toBe(command.arguments.length);
      const markers = command.arguments.map((_argument, index) => `argument-${index}`);
      const calls = fakeHost(async () => null);
      await binding(...markers);
      expect(calls).toHaveLength(1);
      expect(calls[0].cmd).toBe(command.name);
      const sent = calls[0].args ?? {};
      expect(Object.keys(sent)).toEqual(command.arguments.map((argument) => argument.key));
      expect(Object.values(sent)).toEqual(markers);
    },
  );

  it.each(registryCommands.map((command) => [command.name, command] as const))(
    "%s presents its result as the registry's result kind says",
    async (_name, command) => {
      const binding = bindings[command.binding];
      const markers = command.arguments.map(() => "x");
      fakeHost(async () => 42);
      const resolved = await binding(...markers);
      fakeHost(async () => Promise.reject("コアのエラー"));
      const rejected = binding(...markers);
      switch (command.result.kind) {
        case "value_or_error":
          expect(resolved).toEqual({ status: "ok", data: 42 });
          await expect(rejected).resolves.toEqual({ status: "error", error: "コアのエラー" });
          break;
        case "bare_value":
          expect(resolved).toBe(42);
          await expect(rejected).rejects.toBe("コアのエラー");
          break;
        case "none":
          expect(resolved).toBeUndefined();
          await expect(rejected).rejects.toBe("コアのエラー");
          break;
      }
    },
  );
});
