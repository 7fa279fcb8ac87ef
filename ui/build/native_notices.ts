// The notices of the native libraries the program links, which the build lists one a line
// as "<link item>\t<file>" (cmake/native_links.cmake). Each file is credited to the Debian
// package that installed it, whose notice is its copyright file: so the texts are those of
// the libraries actually built against, and a linked library without one, or whose licence
// is named neither there nor in DECLARED_LICENSES, stops the build.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, realpathSync } from "node:fs";

import type { PackageWithText } from "./notices";

export interface NativeLink {
  item: string;
  file: string;
}

export interface InstalledPackage {
  /** The source package, shared by the binary packages built from it. */
  source: string;
  version: string;
  homepage: string;
}

/** What the machine's package manager knows, so that tests can give their own. */
export interface PackageSystem {
  /** The package that installed each path, for the paths it knows. */
  owners(paths: string[]): Map<string, string>;
  describe(packages: string[]): Map<string, InstalledPackage>;
  /** The package's copyright file, or null when it has none. */
  copyright(pkg: string): string | null;
}

export function parseLinks(text: string): NativeLink[] {
  return text
    .split("\n")
    .filter((line) => line.trim() !== "")
    .map((line) => {
      const [item = "", file = ""] = line.split("\t");
      return { item, file };
    });
}

// A machine-readable copyright file names the terms of its "Files: *" paragraph and the
// upstream source in its header.
export function copyrightFields(text: string): { license: string; source: string } {
  const paragraphs = text.split(/\n\s*\n/);
  const field = (paragraph: string, name: string) =>
    paragraph.match(new RegExp(`^${name}:[ \\t]*(.*)$`, "m"))?.[1]?.trim() ?? "";
  const header = paragraphs[0] ?? "";
  const machineReadable = /^Format:/m.test(header);
  const all = paragraphs.find((paragraph) => /^Files:\s*\*\s*$/m.test(paragraph));
  return {
    license: machineReadable && all ? field(all, "License") : "",
    source: machineReadable ? field(header, "Source") : "",
  };
}

// The terms of the packages whose copyright file is not machine-readable, as SPDX
// identifiers read from that file.
export const DECLARED_LICENSES: Readonly<Record<string, string>> = {
  cairo: "LGPL-2.1-only OR MPL-1.1",
};

// The paths a file may be recorded under: resolved (the library itself rather than its
// development link), as linked, and either without the "/usr" that a merged /usr puts in
// front of /lib.
function candidates(file: string): string[] {
  const paths = existsSync(file) ? [realpathSync(file), file] : [file];
  for (const path of [...paths]) if (/^\/usr\/(lib|lib64|bin|sbin)\//.test(path)) paths.push(path.slice(4));
  return [...new Set(paths)];
}

export function nativePackages(links: NativeLink[], system: PackageSystem): PackageWithText[] {
  const paths = new Map(links.map((link) => [link.file, candidates(link.file)]));
  const owners = system.owners([...paths.values()].flat());
  const ownerOf = (file: string) => paths.get(file)!.map((path) => owners.get(path)).find((pkg) => pkg !== undefined);
  const packages = [...new Set(links.map((link) => ownerOf(link.file)).filter((pkg) => pkg !== undefined))];
  const described = system.describe(packages);

  const missing: string[] = [];
  const unnamed: string[] = [];
  const found = new Map<string, PackageWithText>();
  for (const link of links) {
    const pkg = ownerOf(link.file);
    const info = pkg === undefined ? undefined : described.get(pkg);
    const text = pkg === undefined ? null : system.copyright(pkg);
    if (pkg === undefined || info === undefined || text === null) {
      missing.push(`${link.item} (${link.file})`);
      continue;
    }
    const fields = copyrightFields(text);
    const license = fields.license || (DECLARED_LICENSES[info.source] ?? "");
    if (license === "") unnamed.push(info.source);
    const source = fields.source;
    found.set(`${info.source}@${info.version}`, {
      name: info.source,
      version: info.version,
      license,
      repository: source || info.homepage,
      text: text.trim(),
    });
  }
  if (missing.length > 0) {
    throw new Error(`No open-source notice for these linked libraries: ${missing.join(", ")}`);
  }
  if (unnamed.length > 0) {
    throw new Error(`No licence named for these packages: ${[...new Set(unnamed)].join(", ")}`);
  }
  return [...found.values()];
}

// Debian's package manager.
export const DPKG: PackageSystem = {
  owners(paths) {
    const owners = new Map<string, string>();
    if (paths.length === 0) return owners;
    // dpkg answers for the paths it knows and complains about the rest.
    let out = "";
    try {
      out = execFileSync("dpkg", ["-S", ...paths], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
    } catch (error) {
      out = String((error as { stdout?: unknown }).stdout ?? "");
    }
    for (const line of out.split("\n")) {
      const match = line.match(/^([^\s:,]+)(?::[^\s:,]+)?(?:, [^:]+)?: (\/.*)$/);
      if (match) owners.set(match[2]!, match[1]!);
    }
    return owners;
  },
  describe(packages) {
    const described = new Map<string, InstalledPackage>();
    if (packages.length === 0) return described;
    const out = execFileSync(
      "dpkg-query",
      ["-W", "-f", "${binary:Package}\\t${source:Package}\\t${Version}\\t${Homepage}\\n", ...packages],
      { encoding: "utf8" },
    );
    for (const line of out.split("\n")) {
      const [binary, source, version, homepage] = line.split("\t");
      if (!binary || !source || !version) continue;
      const info = { source, version, homepage: homepage ?? "" };
      described.set(binary, info);
      described.set(binary.replace(/:.*$/, ""), info);
    }
    return described;
  },
  copyright(pkg) {
    const file = `/usr/share/doc/${pkg}/copyright`;
    return existsSync(file) ? readFileSync(file, "utf8") : null;
  },
};
