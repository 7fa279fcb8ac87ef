// An xdg-open on PATH that records each address it is asked to open.
import { chmodSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { recordedLines, tempFolder, type Env } from "./programs";

export class LinkOpener {
  private readonly folder = tempFolder("vt-opener-");
  private readonly record = join(this.folder, "opened.txt");

  constructor() {
    const program = join(this.folder, "xdg-open");
    writeFileSync(program, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${this.record}'\n`);
    chmodSync(program, 0o755);
  }

  env(): Env {
    return { PATH: `${this.folder}:${process.env.PATH ?? "/usr/bin:/bin"}` };
  }

  opened(): string[] {
    return recordedLines(this.record);
  }

  remove(): void {
    rmSync(this.folder, { recursive: true, force: true });
  }
}
