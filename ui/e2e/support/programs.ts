// What the browser rig and its stand-ins share: where the built programs are, temporary
// folders, child processes that say when they are ready, the stand-ins' HTTPS controls, the
// records other processes append to, and the environments handed to vt-host.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { request as httpsRequest } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const SOURCE_DIR = process.env.VT_SOURCE_DIR ?? fileURLToPath(new URL("../../..", import.meta.url));
const BUILD_DIR = join(SOURCE_DIR, "build", "debug");

function setting(name: string, fallback: string): string {
  const value = process.env[name] ?? fallback;
  if (!existsSync(value)) throw new Error(`${name}: ${value} does not exist; build first`);
  return value;
}

export const paths = {
  source: SOURCE_DIR,
  vtHost: () => setting("VT_HOST", join(BUILD_DIR, "tests", "vt-host")),
  pagePolicy: () => setting("VT_PAGE_POLICY", join(BUILD_DIR, "tests", "vt-page-policy")),
  dist: () => setting("VT_UI_DIST", join(BUILD_DIR, "src", "shell", "ui", "dist")),
};

export type Env = Record<string, string>;

export function tempFolder(prefix: string): string {
  return mkdtempSync(join(tmpdir(), prefix));
}

// Combines stand-in environments; their certificate authorities go into one bundle.
export function mergeEnv(...parts: Env[]): Env {
  const merged: Env = {};
  const authorities: string[] = [];
  for (const part of parts) {
    for (const [key, value] of Object.entries(part)) {
      if (key === "SSL_CERT_FILE") authorities.push(value);
      else if (key === "PATH" && merged.PATH) merged.PATH = `${value}:${merged.PATH}`;
      else merged[key] = value;
    }
  }
  if (authorities.length === 1) merged.SSL_CERT_FILE = authorities[0]!;
  if (authorities.length > 1) {
    const bundle = join(tempFolder("vt-ca-"), "bundle.pem");
    writeFileSync(bundle, authorities.map((file) => readFileSync(file, "utf8")).join("\n"));
    merged.SSL_CERT_FILE = bundle;
  }
  return merged;
}

// A child process that prints one JSON line once it is ready.
export async function startWithReadyLine(command: string, args: string[], env: Env = {}) {
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ["pipe", "pipe", "pipe"] });
  let errors = "";
  child.stderr.on("data", (chunk: Buffer) => (errors += chunk.toString()));
  const lines = createInterface({ input: child.stdout });
  const first = await new Promise<string>((resolveLine, reject) => {
    lines.once("line", resolveLine);
    child.once("exit", (code) => reject(new Error(`${command} ${args.join(" ")} ended (${code}): ${errors}`)));
  });
  return { child, lines, ready: JSON.parse(first) as Record<string, unknown> };
}

export function stopChild(child: ChildProcessWithoutNullStreams, signal: NodeJS.Signals = "SIGTERM"): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    child.once("exit", () => done());
    child.kill(signal);
  });
}

// POSTs JSON to a stand-in's HTTPS control path, trusting only its own authority.
export function postJson(url: string, caFile: string, body: unknown): Promise<unknown> {
  return new Promise((done, fail) => {
    const payload = JSON.stringify(body ?? {});
    const req = httpsRequest(
      url,
      { method: "POST", ca: readFileSync(caFile), headers: { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(payload) } },
      (res) => {
        let text = "";
        res.on("data", (chunk: Buffer) => (text += chunk.toString()));
        res.on("end", () => (res.statusCode === 200 ? done(text ? JSON.parse(text) : null) : fail(new Error(`${url}: ${res.statusCode} ${text}`))));
      },
    );
    req.on("error", fail);
    req.end(payload);
  });
}

// The lines of a record another process appends to, oldest first. It may be half-way
// through a line: only whole lines count yet, so what follows the last newline waits for
// the next look.
export function recordedLines(file: string): string[] {
  if (!existsSync(file)) return [];
  const text = readFileSync(file, "utf8");
  return text
    .slice(0, text.lastIndexOf("\n") + 1)
    .split("\n")
    .filter(Boolean);
}
