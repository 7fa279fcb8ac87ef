// Fills the notices module with the notices of the packages in the rest of the bundle. It
// runs as each chunk is rendered, before file names are hashed, so the notices module's
// name changes whenever its content does.
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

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
      const notices = buildNotices(packagesOfModules(moduleIds, VITE_DIR));
      return { code: code.replace(PLACEHOLDER, () => JSON.stringify(notices)), map: null };
    },
  };
}
