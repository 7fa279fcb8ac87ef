import { describe, expect, it } from "vitest";

import { copyrightFields, DECLARED_LICENSES, nativePackages, parseLinks, type InstalledPackage, type PackageSystem } from "./native_notices";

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
const cairo = { source: "cairo", version: "1.16.0-7", homepage: "https://cairographics.org/", copyright: "Cairo is free software." };

describe("copyrightFields", () => {
  it("reads the terms of the whole package and its source from a machine-readable file only", () => {
    expect(copyrightFields(DEP5)).toEqual({ license: "MIT", source: "https://github.com/fmtlib/fmt" });
    expect(copyrightFields("This is the Debian package of cairo.\n\nLicense: LGPL-2.1")).toEqual({ license: "", source: "" });
  });
});

describe("nativePackages", () => {
  const system = machine(
    { "/usr/lib/libfmt.so.9": "libfmt9", "/lib/libcairo.so.2": "libcairo2", "/usr/lib/libbare.so": "libbare1", "/usr/lib/libplain.so": "libplain1" },
    {
      libfmt9: fmt,
      libcairo2: cairo,
      libbare1: { source: "bare", version: "1", homepage: "" },
      libplain1: { source: "plain", version: "2", homepage: "", copyright: "Plain words, no terms named." },
    },
  );

  it("credits each linked file to its package once, under a merged /usr too", () => {
    const links = parseLinks("fmt::fmt\t/usr/lib/libfmt.so.9\nPkgConfig::GTK3\t/usr/lib/libcairo.so.2\nother\t/usr/lib/libfmt.so.9\n");
    expect(nativePackages(links, system)).toEqual([
      { name: "fmtlib", version: "9.1.0+ds1-2", license: "MIT", repository: "https://github.com/fmtlib/fmt", text: DEP5 },
      // Its copyright file names no terms a machine can read: the declared identifier does.
      { name: "cairo", version: "1.16.0-7", license: DECLARED_LICENSES.cairo, repository: "https://cairographics.org/", text: "Cairo is free software." },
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

  it("stops the build for a package whose licence nothing names", () => {
    expect(() => nativePackages(parseLinks("plain\t/usr/lib/libplain.so"), system)).toThrow(
      "No licence named for these packages: plain",
    );
  });
});
