// A Windows PC's programs for vt-host --windows-host: shell scripts at the paths where
// Windows keeps sc.exe, powershell.exe, explorer.exe and winget, each recording its
// arguments; their full exit codes beside them (see vt-host's header). PageHost takes them
// through `args`.
import { chmodSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";

import { recordedLines, tempFolder } from "./programs";

export const WINDOWS_PROGRAMS = {
  sc: "Windows/System32/sc.exe",
  powershell: "Windows/System32/WindowsPowerShell/v1.0/powershell.exe",
  explorer: "Windows/explorer.exe",
  winget: "Local/Microsoft/WindowsApps/winget.exe",
} as const;

export class WindowsPc {
  readonly folder = tempFolder("vt-pc-");
  private readonly record = join(this.folder, "calls.txt");

  args(): string[] {
    return ["--windows-host", this.folder];
  }

  // Puts a program in place that runs `script` (sh) and exits with `exitCode`.
  program(name: keyof typeof WINDOWS_PROGRAMS, script = "", exitCode = 0): void {
    const path = join(this.folder, WINDOWS_PROGRAMS[name]);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, `#!/bin/sh\nprintf '%s %s\\n' '${name}' "$*" >> '${this.record}'\n${script}\nexit ${exitCode & 0xff}\n`);
    chmodSync(path, 0o755);
    writeFileSync(`${path}.exit`, String(exitCode));
  }

  // An installed app package in the user's package folder.
  addPackage(name: string): void {
    mkdirSync(join(this.folder, "Local", "Packages", name), { recursive: true });
  }

  // The argument lists each program was started with, oldest first.
  calls(name: keyof typeof WINDOWS_PROGRAMS): string[] {
    const prefix = `${name} `;
    return recordedLines(this.record)
      .filter((line) => line.startsWith(prefix))
      .map((line) => line.slice(prefix.length));
  }

  remove(): void {
    rmSync(this.folder, { recursive: true, force: true });
  }
}
