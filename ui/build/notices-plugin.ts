// Fills the notices module with the notices of the packages in the rest of the bundle and of
// the native libraries the program links (listed by the CMake build in the file that
// VT_NATIVE_LINKS names). It runs as each chunk is rendered, before file names are hashed,
// so the notices module's name changes whenever its content does.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

import { DPKG, nativePackages, parseLinks } from "./native_notices";
import { buildNotices, packagesOfModules } from "./notices";

// The free name in the notices module; the bundler may give its own binding a suffix.
const PLACEHOLDER = /(?<![\w$])__OPEN_SOURCE_NOTICES__(?![\w$])/;
const VITE_DIR = join(dirname(fileURLToPath(import.meta.url)), "..", "node_modules", "vite");

export function openSourceNotices(): Plugin {
  return {
    name: "vt-open-source-notices",
    apply: "build",
    renderChunk(code, chunk, _options, meta) {
      if (!PLACEHOLDER.test(code)) return null;
      const moduleIds = Object.values(meta.chunks)
        .filter((other) => other.fileName !== chunk.fileName)
        .flatMap((other) => other.moduleIds);
      const links = process.env.VT_NATIVE_LINKS;
      if (!links) throw new Error("VT_NATIVE_LINKS must name the native libraries' list (the CMake build does)");
      const native = nativePackages(parseLinks(readFileSync(links, "utf8")), DPKG);
      const notices = buildNotices([...packagesOfModules(moduleIds, VITE_DIR), ...native]);
      return { code: code.replace(PLACEHOLDER, () => JSON.stringify(notices)), map: null };
    },
  };
}
