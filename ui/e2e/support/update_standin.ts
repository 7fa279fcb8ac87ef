// The update service stand-in (tools/update_standin): offers releases signed with a key
// made for the run.
import type { ChildProcessWithoutNullStreams } from "node:child_process";
import { rmSync } from "node:fs";
import { join } from "node:path";

import { paths, postJson, startWithReadyLine, stopChild, tempFolder, type Env } from "./programs";

export class UpdateStandin {
  private constructor(
    private readonly child: ChildProcessWithoutNullStreams,
    readonly url: string,
    readonly caFile: string,
    private readonly pubkey: string,
    private readonly endpoint: string,
    private readonly folder: string,
  ) {}

  static async start(): Promise<UpdateStandin> {
    const folder = tempFolder("vt-update-");
    const script = join(paths.source, "tools", "update_standin", "update_standin.py");
    const { child, ready } = await startWithReadyLine("python3", [script, "--folder", folder]);
    const r = ready as { url: string; caFile: string; pubkey: string; endpoint: string };
    return new UpdateStandin(child, r.url, r.caFile, r.pubkey, r.endpoint, folder);
  }

  env(): Env {
    return { QEL_LAB_UPDATE_ENDPOINT: this.endpoint, QEL_LAB_UPDATE_PUBKEY: this.pubkey, SSL_CERT_FILE: this.caFile };
  }

  // Offers a release; `badSignature` signs other bytes than the package served.
  offer(version: string, options: { notes?: string | null; badSignature?: boolean } = {}) {
    return postJson(`${this.url}/__control/offer`, this.caFile, { version, ...options });
  }
  // No release at all: the manifest is missing.
  withdraw() {
    return postJson(`${this.url}/__control/withdraw`, this.caFile, {});
  }
  requests(): Promise<string[]> {
    return postJson(`${this.url}/__control/requests`, this.caFile, {}) as Promise<string[]>;
  }

  async stop(): Promise<void> {
    await stopChild(this.child);
    rmSync(this.folder, { recursive: true, force: true });
  }
}
