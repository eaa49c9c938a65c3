// The page's record types and command signatures against the core's registry, field by field and
// type by type, so that the page and the core cannot drift apart unnoticed.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, inject, it } from "vitest";
import type { WireType } from "../testing/registry";
import "../testing/registry";

const registry = inject("commandRegistry");

function parse(file: string): ts.SourceFile {
  const path = fileURLToPath(new URL(file, import.meta.url));
  return ts.createSourceFile(path, readFileSync(path, "utf8"), ts.ScriptTarget.ES2022, true);
}

const normalise = (text: string) => text.replace(/\s+/g, " ").trim();

// The TypeScript spelling of a wire type.
function tsType(type: WireType): string {
  switch (type.kind) {
    case "text":
      return "string";
    case "bool":
      return "boolean";
    case "unit":
      return "null";
    case "u32":
    case "u64":
    case "i32":
    case "i64":
    case "f32":
    case "f64":
      return "number";
    case "optional":
      return `${tsType(type.element)} | null`;
    case "list": {
      const element = tsType(type.element);
      return element.includes("|") ? `(${element})[]` : `${element}[]`;
    }
    case "map":
      // A map may lack any key.
      return `Partial<Record<string, ${tsType(type.element)}>>`;
    case "record":
    case "enumeration":
      return type.name;
  }
}

describe("record types", () => {
  const source = parse("./types.ts");
  const interfaces = new Map<string, ts.InterfaceDeclaration>();
  const aliases = new Map<string, ts.TypeAliasDeclaration>();
  source.forEachChild((node) => {
    if (ts.isInterfaceDeclaration(node)) interfaces.set(node.name.text, node);
    if (ts.isTypeAliasDeclaration(node)) aliases.set(node.name.text, node);
  });
  const types = registry?.types ?? [];

  it("declares exactly the registry's types", () => {
    expect(types.length).toBeGreaterThan(0);
    expect([...interfaces.keys(), ...aliases.keys()].sort()).toEqual(types.map((type) => type.name).sort());
  });

  it.each(types.map((type) => [type.name, type] as const))("%s matches the registry", (name, type) => {
    if (type.kind === "record") {
      const declaration = interfaces.get(name);
      expect(declaration, `interface ${name}`).toBeDefined();
      const fields = declaration!.members.filter(ts.isPropertySignature).map((member) => [
        member.name.getText(source),
        normalise(member.type!.getText(source)),
        member.questionToken !== undefined,
      ]);
      expect(fields).toEqual(type.fields.map((field) => [field.key, tsType(field.type), false]));
    } else {
      const declaration = aliases.get(name);
      expect(declaration, `type ${name}`).toBeDefined();
      expect(normalise(declaration!.type.getText(source))).toBe(
        type.variants.map((variant) => JSON.stringify(variant.wire)).join(" | "),
      );
    }
  });
});

describe("command signatures", () => {
  const source = parse("./commands.ts");
  const methods = new Map<string, ts.ArrowFunction>();
  source.forEachChild((node) => {
    if (!ts.isVariableStatement(node)) return;
    for (const declaration of node.declarationList.declarations) {
      if (declaration.name.getText(source) !== "commands") continue;
      const literal = declaration.initializer as ts.ObjectLiteralExpression;
      for (const property of literal.properties) {
        if (ts.isPropertyAssignment(property) && ts.isArrowFunction(property.initializer)) {
          methods.set(property.name.getText(source), property.initializer);
        }
      }
    }
  });
  const commands = registry?.commands ?? [];

  it.each(commands.map((command) => [command.name, command] as const))(
    "%s takes and gives the registry's types",
    (_name, command) => {
      const method = methods.get(command.binding);
      expect(method, command.binding).toBeDefined();
      const parameters = method!.parameters.map((parameter) => normalise(parameter.type!.getText(source)));
      expect(parameters).toEqual(command.arguments.map((argument) => tsType(argument.type)));
      const call = method!.body as ts.CallExpression;
      const typeArgument = call.typeArguments?.[0];
      if (command.result.kind === "none") {
        expect(typeArgument).toBeUndefined();
      } else {
        expect(normalise(typeArgument!.getText(source))).toBe(tsType(command.result.type ?? { kind: "unit" }));
      }
    },
  );
});
