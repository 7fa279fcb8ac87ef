// The open-source notices of the packages a build is made from: every package once, and
// packages that share one notice text grouped under it.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join, sep } from "node:path";

export interface NoticePackage {
  name: string;
  version: string;
  license: string;
  repository: string;
}

export interface NoticeGroup {
  packages: NoticePackage[];
  text: string;
}

export interface OpenSourceNotices {
  count: number;
  groups: NoticeGroup[];
}

export interface PackageWithText extends NoticePackage {
  text: string;
}

// The folder of the package that a bundled module comes from, or null for the app's own.
export function packageDirOf(moduleId: string): string | null {
  const marker = `${sep}node_modules${sep}`;
  const at = moduleId.lastIndexOf(marker);
  if (at < 0) return null;
  const rest = moduleId.slice(at + marker.length).split(sep);
  const depth = rest[0]?.startsWith("@") ? 2 : 1;
  if (rest.length <= depth) return null;
  return moduleId.slice(0, at + marker.length) + rest.slice(0, depth).join(sep);
}

const NOTICE_FILE = /^(licen[cs]e|copying)(\.(md|txt))?$/i;

function repositoryOf(field: unknown): string {
  if (typeof field === "string") return field;
  if (field && typeof field === "object" && "url" in field && typeof field.url === "string") {
    return field.url;
  }
  return "";
}

export function readPackage(dir: string): PackageWithText {
  const manifest = JSON.parse(readFileSync(join(dir, "package.json"), "utf8")) as Record<
    string,
    unknown
  >;
  const license = typeof manifest.license === "string" ? manifest.license : "";
  const noticeFile = readdirSync(dir).find((file) => NOTICE_FILE.test(file));
  const text = noticeFile ? readFileSync(join(dir, noticeFile), "utf8").trim() : license;
  return {
    name: String(manifest.name ?? ""),
    version: String(manifest.version ?? ""),
    license,
    repository: repositoryOf(manifest.repository),
    text,
  };
}

export function buildNotices(packages: PackageWithText[]): OpenSourceNotices {
  const unique = new Map<string, PackageWithText>();
  for (const pkg of packages) unique.set(`${pkg.name}@${pkg.version}`, pkg);
  const sorted = [...unique.values()].sort((a, b) =>
    a.name < b.name ? -1 : a.name > b.name ? 1 : a.version < b.version ? -1 : 1,
  );
  const groups = new Map<string, NoticeGroup>();
  for (const { text, ...pkg } of sorted) {
    const group = groups.get(text) ?? { packages: [], text };
    group.packages.push(pkg);
    groups.set(text, group);
  }
  return { count: sorted.length, groups: [...groups.values()] };
}

// The packages behind a list of bundled module ids. Vite's own runtime helpers have ids of
// their own ("\0vite/…") and are credited to the vite package.
export function packagesOfModules(moduleIds: string[], viteDir: string): PackageWithText[] {
  const dirs = new Set<string>();
  for (const id of moduleIds) {
    if (id.startsWith("\0vite/")) dirs.add(viteDir);
    const dir = packageDirOf(id);
    if (dir && existsSync(join(dir, "package.json"))) dirs.add(dir);
  }
  return [...dirs].map(readPackage);
}
