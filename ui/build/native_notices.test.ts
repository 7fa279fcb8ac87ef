import { describe, expect, it } from "vitest";

import { copyrightFields, nativePackages, parseLinks, type InstalledPackage, type PackageSystem } from "./native_notices";

const DEP5 = `Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: fmt
Source: https://github.com/fmtlib/fmt

Files: debian/*
License: GPL-2+

Files: *
Copyright: 2012 Victor Zverovich
License: MIT

License: MIT
 Permission is hereby granted...`;

// A machine whose packages are given as tables: owner by path, description and copyright by package.
function machine(owners: Record<string, string>, packages: Record<string, InstalledPackage & { copyright?: string }>): PackageSystem {
  return {
    owners: (paths) => new Map(paths.filter((path) => path in owners).map((path) => [path, owners[path]!])),
    describe: (names) => new Map(names.filter((name) => name in packages).map((name) => [name, packages[name]!])),
    copyright: (name) => packages[name]?.copyright ?? null,
  };
}

const fmt = { source: "fmtlib", version: "9.1.0+ds1-2", homepage: "https://fmt.dev", copyright: DEP5 };
const zlib = { source: "zlib", version: "1:1.2.13.dfsg-1", homepage: "http://zlib.net/", copyright: "zlib, by Jean-loup Gailly" };

describe("copyrightFields", () => {
  it("reads the terms of the whole package and its source from a machine-readable file only", () => {
    expect(copyrightFields(DEP5)).toEqual({ license: "MIT", source: "https://github.com/fmtlib/fmt" });
    expect(copyrightFields("This is the Debian package of cairo.\n\nLicense: LGPL-2.1")).toEqual({ license: "", source: "" });
  });
});

describe("nativePackages", () => {
  const system = machine(
    { "/usr/lib/libfmt.so.9": "libfmt9", "/lib/libz.so.1": "zlib1g", "/usr/lib/libbare.so": "libbare1" },
    { libfmt9: fmt, zlib1g: zlib, libbare1: { source: "bare", version: "1", homepage: "" } },
  );

  it("credits each linked file to its package once, under a merged /usr too", () => {
    const links = parseLinks("fmt::fmt\t/usr/lib/libfmt.so.9\nPkgConfig::GTK3\t/usr/lib/libz.so.1\nother\t/usr/lib/libfmt.so.9\n");
    expect(nativePackages(links, system)).toEqual([
      { name: "fmtlib", version: "9.1.0+ds1-2", license: "MIT", repository: "https://github.com/fmtlib/fmt", text: DEP5 },
      { name: "zlib", version: "1:1.2.13.dfsg-1", license: "", repository: "http://zlib.net/", text: "zlib, by Jean-loup Gailly" },
    ]);
  });

  it.each([
    ["a file that no package installed", "mine\t/opt/libmine.so", "mine (/opt/libmine.so)"],
    ["a package without a copyright file", "bare\t/usr/lib/libbare.so", "bare (/usr/lib/libbare.so)"],
  ])("stops the build for %s, naming the link", (_case, links, named) => {
    expect(() => nativePackages(parseLinks(`fmt::fmt\t/usr/lib/libfmt.so.9\n${links}`), system)).toThrow(
      `No open-source notice for these linked libraries: ${named}`,
    );
  });
});
