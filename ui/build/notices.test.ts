import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

import { buildNotices, packageDirOf, packagesOfModules, type PackageWithText } from "./notices";

function pkg(name: string, version: string, text: string): PackageWithText {
  return { name, version, license: "MIT", repository: `https://example.invalid/${name}`, text };
}

describe("buildNotices", () => {
  it("lists each package once and groups packages that share a notice text", () => {
    const notices = buildNotices([
      pkg("scheduler", "0.28.0", "MIT text"),
      pkg("react", "19.3.1", "MIT text"),
      pkg("react", "19.3.1", "MIT text"),
      pkg("other", "1.0.0", "Apache text"),
    ]);
    expect(notices.count).toBe(3);
    expect(notices.groups.map((group) => [group.text, group.packages.map((p) => p.name)])).toEqual([
      ["Apache text", ["other"]],
      ["MIT text", ["react", "scheduler"]],
    ]);
    expect(notices.groups.flatMap((group) => group.packages)).toHaveLength(notices.count);
  });
});

describe("packagesOfModules", () => {
  it("finds the package of each bundled module, scoped ones too, and skips the app's own", () => {
    const root = mkdtempSync(join(tmpdir(), "vt-notices-"));
    const modules = join(root, "node_modules");
    const write = (dir: string, manifest: object, licence?: string) => {
      mkdirSync(dir, { recursive: true });
      writeFileSync(join(dir, "package.json"), JSON.stringify(manifest));
      if (licence) writeFileSync(join(dir, "LICENSE"), licence);
    };
    write(join(modules, "plain"), { name: "plain", version: "1.0.0", license: "MIT" }, "Plain licence\n");
    write(join(modules, "@scope", "inner"), {
      name: "@scope/inner",
      version: "2.0.0",
      license: "ISC",
      repository: { url: "git+https://example.invalid/inner.git" },
    });
    write(join(modules, "vite"), { name: "vite", version: "7.0.0", license: "MIT" }, "Vite licence");

    expect(packageDirOf(join(modules, "@scope", "inner", "index.js"))).toBe(join(modules, "@scope", "inner"));
    const found = packagesOfModules(
      [
        join(modules, "plain", "lib", "index.js"),
        join(modules, "plain", "other.js"),
        join(modules, "@scope", "inner", "index.js"),
        join(root, "src", "App.tsx"),
        "\0vite/preload-helper.js",
      ],
      join(modules, "vite"),
    );
    expect(found).toEqual([
      { name: "plain", version: "1.0.0", license: "MIT", repository: "", text: "Plain licence" },
      {
        name: "@scope/inner",
        version: "2.0.0",
        license: "ISC",
        repository: "git+https://example.invalid/inner.git",
        text: "ISC",
      },
      { name: "vite", version: "7.0.0", license: "MIT", repository: "", text: "Vite licence" },
    ]);
  });
});
