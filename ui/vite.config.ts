import { existsSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { bundledPackages } from "./bundledPackages.ts";

// The core's command registry as the build writes it; the binding tests hold the interface's
// command bindings against it.
const commandRegistryPath =
  process.env.TAMBERLY_COMMAND_REGISTRY ?? fileURLToPath(new URL("../build/command_registry.json", import.meta.url));
const commandRegistry = existsSync(commandRegistryPath) ? JSON.parse(readFileSync(commandRegistryPath, "utf8")) : null;

// The tests run in worker threads, which share the process's time zone: fix it to one that is not
// UTC, so the tests of local times show the conversion on every machine.
process.env.TZ = "Asia/Tokyo";

// The built files are embedded into the executable and served under a strict content-security
// policy: nothing may be inlined (no data: URLs, no inline styles), and the names stay stable so
// the build and the embedded table stay in step without guessing hashes.
export default defineConfig({
  plugins: [react(), bundledPackages()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: "assets/index.js",
        chunkFileNames: "assets/[name].js",
        // The one style sheet is named after the entry it belongs to.
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css")) ? "assets/index.css" : "assets/[name][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    // Threads start far faster than forked processes; on a busy machine a forked worker could miss
    // vitest's fixed 60 s start limit.
    pool: "threads",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/testing/setup.ts"],
    // Limits that only catch a hang: on a machine kept busy by other work a test and its hooks
    // can take many times their usual time.
    testTimeout: 120_000,
    hookTimeout: 60_000,
    provide: { commandRegistry, commandRegistryPath },
  },
});
