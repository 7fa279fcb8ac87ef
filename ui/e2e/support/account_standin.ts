// The account service stand-in (tools/account_standin) as a program; its controls are
// reached over HTTPS.
import type { ChildProcessWithoutNullStreams } from "node:child_process";
import { rmSync } from "node:fs";
import { join } from "node:path";

import { paths, postJson, startWithReadyLine, stopChild, tempFolder, type Env } from "./programs";

export class AccountStandin {
  private constructor(
    private readonly child: ChildProcessWithoutNullStreams,
    readonly url: string,
    readonly key: string,
    readonly caFile: string,
    private readonly folder: string,
  ) {}

  static async start(): Promise<AccountStandin> {
    const folder = tempFolder("vt-account-");
    const script = join(paths.source, "tools", "account_standin", "account_standin.py");
    const { child, ready } = await startWithReadyLine("python3", [script, "--folder", folder]);
    return new AccountStandin(child, ready.url as string, ready.key as string, ready.caFile as string, folder);
  }

  env(): Env {
    return { VT_ACCOUNT_URL: this.url, VT_ACCOUNT_KEY: this.key, SSL_CERT_FILE: this.caFile, VT_CREDENTIAL_STORE: "memory" };
  }

  control<T = unknown>(action: string, body: Record<string, unknown> = {}): Promise<T> {
    return postJson(`${this.url}/__control/${action}`, this.caFile, body) as Promise<T>;
  }

  addUser(email: string, password: string, confirmed = true) {
    return this.control("user", { email, password, confirmed });
  }
  settings(values: { autoconfirm?: boolean; expires_in?: number; mail_limit?: number; compat_rows?: unknown[] }) {
    return this.control("settings", values);
  }
  // The next requests to `path` answer `status` with `body` (see the stand-in's fail()).
  fail(path: string, status: number, body: unknown, extra: { query?: string; times?: number; hold?: string } = {}) {
    return this.control("fail", { path, status, body, ...extra });
  }
  // Holds the replies to the next `times` requests to `path` until release().
  hold(path: string, times = 1) {
    return this.control("hold", { path, times });
  }
  release() {
    return this.control("release");
  }
  requests(): Promise<{ method: string; path: string; query: string; body: unknown }[]> {
    return this.control("requests");
  }
  mails(): Promise<{ email: string; kind: string }[]> {
    return this.control("mails");
  }

  async stop(): Promise<void> {
    await stopChild(this.child);
    rmSync(this.folder, { recursive: true, force: true });
  }
}
