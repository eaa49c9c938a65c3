// Which npm packages end up in the built interface, for the open-source notices the core shows:
// every package with at least one module whose code is in an output chunk (a module tree-shaken
// away entirely does not count). Written as JSON to the file named by TAMBERLY_BUNDLE_PACKAGES
// (the CMake build sets it); without it the plugin does nothing.
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import type { Plugin } from "vite";

export interface BundledPackage {
  name: string;
  version: string;
  dir: string;
}

// "/a/node_modules/@scope/pkg/lib/x.js" -> the innermost package: its name and folder.
export function packageOfModule(id: string): { name: string; dir: string } | null {
  const path = id.replace(/^\0/, "").split("?")[0];
  const marker = "/node_modules/";
  const at = path.lastIndexOf(marker);
  if (at < 0) return null;
  const rest = path.slice(at + marker.length).split("/");
  const name = rest[0].startsWith("@") ? `${rest[0]}/${rest[1] ?? ""}` : rest[0];
  if (!name || name.endsWith("/")) return null;
  return { name, dir: path.slice(0, at + marker.length) + name };
}

export function bundledPackages(outputPath = process.env.TAMBERLY_BUNDLE_PACKAGES): Plugin {
  return {
    name: "tamberly-bundled-packages",
    apply: "build",
    generateBundle(_options, bundle) {
      if (!outputPath) return;
      const packages = new Map<string, BundledPackage>();
      for (const output of Object.values(bundle)) {
        if (output.type !== "chunk") continue;
        for (const [id, module] of Object.entries(output.modules)) {
          const found = module.renderedLength > 0 ? packageOfModule(id) : null;
          if (!found || packages.has(found.dir)) continue;
          const manifest = JSON.parse(readFileSync(`${found.dir}/package.json`, "utf8")) as { version?: string };
          packages.set(found.dir, { name: found.name, version: manifest.version ?? "", dir: found.dir });
        }
      }
      const list = [...packages.values()].sort((a, b) => a.name.localeCompare(b.name) || a.dir.localeCompare(b.dir));
      // Rewritten only when it changes, so an unchanged list regenerates nothing downstream.
      const text = `${JSON.stringify(list, null, 2)}\n`;
      if (!existsSync(outputPath) || readFileSync(outputPath, "utf8") !== text) writeFileSync(outputPath, text);
    },
  };
}
