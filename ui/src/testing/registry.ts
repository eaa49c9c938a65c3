// The shape of build/command_registry.json, the core's own description of its commands and of the
// records that cross the command boundary; vitest hands it to the tests (vite.config.ts).
export type WireType =
  | { kind: "text" | "bool" | "unit" | "u32" | "u64" | "i32" | "i64" | "f32" | "f64" }
  | { kind: "optional" | "list" | "map"; element: WireType }
  | { kind: "record" | "enumeration"; name: string };

export interface RegistryCommand {
  name: string;
  binding: string;
  arguments: { name: string; key: string; type: WireType }[];
  result: { kind: "value_or_error" | "bare_value" | "none"; type?: WireType };
}

export type RegistryType =
  | { name: string; kind: "record"; fields: { key: string; type: WireType }[] }
  | { name: string; kind: "enumeration"; variants: { wire: string }[] };

export interface CommandRegistry {
  commands: RegistryCommand[];
  types: RegistryType[];
}

declare module "vitest" {
  export interface ProvidedContext {
    commandRegistry: CommandRegistry | null;
    commandRegistryPath: string;
  }
}
