// The browser rig: the built page in Debian's chromium, its bridge backed by a real vt-host.
//
//   const browser = await launchBrowser();                 // once per test file
//   const account = await AccountStandin.start();         // real HTTPS account service
//   const host = await PageHost.start({ env: account.env() });
//   const page = await host.openPage(browser);            // window.__VT__ as in the shell
//   ...
//   await stopClock(page);                                // timers move only by runFor
//   host.calls("auth_sign_in")                            // every call the page made
//   await host.close(); await account.stop(); await browser.close();
//
// PageHost runs one vt-host (its own data folder, the in-memory credential store, the
// update check pointed at a closed loopback port, no usbmux unless a phone's env is given)
// and serves the built page on 127.0.0.1 under the shell's content security policy, with
// connect-src 'self' in place of the shell's own scheme. The page's calls arrive as
// POST /__vt/invoke and become one vt-host line each, answered by id, so several may be in
// flight; backend events reach the page over server-sent events at /__vt/events. The init
// script is the shell's own bridge.js over a stand-in for WebKit's message channel, so the
// page meets the bridge exactly as the shell gives it. `openPlainPage` opens the page
// without any bridge, as a plain browser would.
//
// Stand-ins, each a real process with an `env()` to hand to PageHost (combine them with
// `mergeEnv`): AccountStandin (tools/account_standin, with its controls), UpdateStandin
// (tools/update_standin: signed offers), PhoneSim (tools/phone_sim with a scenario and its
// control channel) and LinkOpener (an xdg-open on PATH that records what it was asked to
// open). WindowsPc gives vt-host the programs of a Windows PC through `args`.
import { execFileSync, spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { randomUUID } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { request as httpsRequest } from "node:https";
import { tmpdir } from "node:os";
import { dirname, extname, join, resolve, sep } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

import { chromium, type Browser, type Page } from "playwright-core";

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

// Debian's chromium, headless. Runs as root in CI, hence no sandbox.
export function launchBrowser(): Promise<Browser> {
  return chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
}

// Puts the page on a stopped clock: its timers fire and Date.now() moves only as a test runs
// the clock on (`page.clock.runFor`), never with the real time a loaded machine takes between
// two steps. Before the page loads (as `beforeLoad`) or after; timers the page set before
// stay real ones.
const CLOCK_START = Date.UTC(2025, 0, 6, 9, 0, 0);
export async function stopClock(page: Page): Promise<void> {
  await page.clock.install({ time: CLOCK_START });
  // Far enough ahead that the real time spent installing cannot have passed it.
  await page.clock.pauseAt(CLOCK_START + 3_600_000);
}

// How long a page's waits and actions may take before they fail (playwright's own limit is
// 30 s): long enough for a loaded machine, short of the test's own time limit.
const PAGE_TIMEOUT_MS = 120_000;

async function newPage(browser: Browser): Promise<Page> {
  const page = await browser.newPage();
  page.setDefaultTimeout(PAGE_TIMEOUT_MS);
  return page;
}

function tempFolder(prefix: string): string {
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
async function startWithReadyLine(command: string, args: string[], env: Env = {}) {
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

function stopChild(child: ChildProcessWithoutNullStreams, signal: NodeJS.Signals = "SIGTERM"): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    child.once("exit", () => done());
    child.kill(signal);
  });
}

// POSTs JSON to a stand-in's HTTPS control path, trusting only its own authority.
function postJson(url: string, caFile: string, body: unknown): Promise<unknown> {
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

// ---- the page host ------------------------------------------------------------------

export interface RecordedCall {
  name: string;
  args: Record<string, unknown>;
  // The answer the page got, once it has one: {ok, value} or {ok: false, error}.
  answer?: Answer;
}

export interface Answer {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

const MIME: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
};

// Event names the page may subscribe to, as the shell's bridge accepts them.
const EVENT_NAME = /^[A-Za-z0-9/:_-]{1,256}$/;

export interface OpenOptions {
  path?: string;
  beforeLoad?: (page: Page) => Promise<void>;
}

export interface PageHostOptions {
  // Added to vt-host's environment (stand-ins' env, QEL_LAB_UPDATE_ENDPOINT, ...).
  env?: Env;
  // vt-host's own options, such as WindowsPc's args().
  args?: string[];
}

export class PageHost {
  readonly dataDir: string;
  readonly url: string;
  private readonly key = randomUUID();
  private readonly recorded: RecordedCall[] = [];
  private readonly pending = new Map<number, (answer: Answer) => void>();
  private readonly subscriptions = new Map<number, string>();
  private readonly streams = new Set<ServerResponse>();
  private nextId = 1;
  private nextSubscription = 1;
  private hostErrors = "";

  private constructor(
    private readonly host: ChildProcessWithoutNullStreams,
    private readonly server: Server,
    private readonly policy: string,
    dataDir: string,
  ) {
    this.dataDir = dataDir;
    const address = server.address();
    if (address === null || typeof address === "string") throw new Error("the page server has no port");
    this.url = `http://127.0.0.1:${address.port}`;
    createInterface({ input: host.stdout }).on("line", (line) => this.fromHost(line));
    host.stderr.on("data", (chunk: Buffer) => (this.hostErrors += chunk.toString()));
    host.on("exit", () => {
      for (const answer of this.pending.values()) answer({ ok: false, error: `vt-host ended: ${this.hostErrors}` });
      this.pending.clear();
    });
  }

  static async start(options: PageHostOptions = {}): Promise<PageHost> {
    const dataDir = tempFolder("vt-page-data-");
    const policy = execFileSync(paths.pagePolicy(), { encoding: "utf8" })
      .trim()
      .replace(/connect-src [^;]*/, "connect-src 'self'");
    const host = spawn(paths.vtHost(), options.args ?? [], {
      env: {
        ...process.env,
        QEL_LAB_DATA_DIR: dataDir,
        VT_CREDENTIAL_STORE: "memory",
        // No test may reach the real update service: nothing listens on this port.
        QEL_LAB_UPDATE_ENDPOINT: "https://127.0.0.1:9/updates/latest.json",
        USBMUXD_SOCKET_ADDRESS: `UNIX:${join(dataDir, "no-usbmuxd")}`,
        ASAN_OPTIONS: "detect_leaks=0",
        ...options.env,
      },
      stdio: ["pipe", "pipe", "pipe"],
    });
    let self: PageHost | undefined;
    const server = createServer((req, res) => void self?.serve(req, res));
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    self = new PageHost(host, server, policy, dataDir);
    return self;
  }

  // A new page whose window.__VT__ behaves as the shell's bridge; it is at the host's
  // page once this resolves. `beforeLoad` runs first (for example `stopClock`).
  async openPage(browser: Browser, options: OpenOptions = {}): Promise<Page> {
    const page = await newPage(browser);
    await page.addInitScript(this.initScript());
    await options.beforeLoad?.(page);
    await page.goto(this.url + (options.path ?? "/index.html"));
    return page;
  }

  // The same page as a plain browser sees it: no bridge.
  async openPlainPage(browser: Browser, options: OpenOptions = {}): Promise<Page> {
    const page = await newPage(browser);
    await options.beforeLoad?.(page);
    await page.goto(this.url + (options.path ?? "/index.html"));
    return page;
  }

  // Resolves once the page has had `count` answers to `name` (use with expect.poll or
  // before checking that a reply changed nothing on screen).
  async answered(name: string, count = 1, timeoutMs = PAGE_TIMEOUT_MS): Promise<RecordedCall[]> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const done = this.calls(name).filter((call) => call.answer !== undefined);
      if (done.length >= count) return done;
      if (Date.now() > deadline) throw new Error(`${name} was answered ${done.length} of ${count} times`);
      await new Promise((wait) => setTimeout(wait, 20));
    }
  }

  // Every call the page made, oldest first; only those of one command when named.
  calls(name?: string): RecordedCall[] {
    return this.recorded.filter((call) => name === undefined || call.name === name);
  }

  clearCalls(): void {
    this.recorded.length = 0;
  }

  async close(): Promise<void> {
    for (const stream of this.streams) stream.end();
    this.server.closeAllConnections();
    await new Promise<void>((done) => this.server.close(() => done()));
    this.host.stdin.end();
    const ended = new Promise<void>((done) => this.host.once("exit", () => done()));
    const late = setTimeout(() => this.host.kill("SIGKILL"), 30_000);
    if (this.host.exitCode === null && this.host.signalCode === null) await ended;
    clearTimeout(late);
    rmSync(this.dataDir, { recursive: true, force: true });
  }

  private initScript(): string {
    const bridge = readFileSync(join(paths.source, "src", "shell", "page", "bridge.js"), "utf8").replace(
      "@BRIDGE_KEY@",
      this.key,
    );
    // WebKit's message channel, carried over HTTP; gone again once the bridge holds it.
    const channel = `(() => {
      if (location.origin !== ${JSON.stringify(this.url)}) return;
      const ready = new Promise((opened) => {
        const source = new EventSource("/__vt/events");
        source.addEventListener("open", () => opened(), { once: true });
        source.addEventListener("message", (message) => {
          const { event, ids, payload } = JSON.parse(message.data);
          window.__VT_EVENT__(event, ids, payload);
        });
      });
      const postMessage = async (message) => {
        await ready;
        const reply = await fetch("/__vt/invoke", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: typeof message === "string" ? message : JSON.stringify(message),
        });
        return reply.text();
      };
      window.webkit = { messageHandlers: { vt: { postMessage } } };
    })();`;
    return `${channel}\nif (window.webkit) {\n${bridge}\ndelete window.webkit;\n}`;
  }

  private async serve(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const path = decodeURIComponent(new URL(req.url ?? "/", this.url).pathname);
    if (req.method === "POST" && path === "/__vt/invoke") return this.invoke(req, res);
    if (req.method === "GET" && path === "/__vt/events") return this.openEvents(res);
    if (req.method !== "GET") {
      res.writeHead(405).end();
      return;
    }
    const dist = paths.dist();
    let file = resolve(dist, "." + (path === "/" ? "/index.html" : path));
    if (!file.startsWith(dist + sep) || !existsSync(file) || !statSync(file).isFile()) file = join(dist, "index.html");
    const type = MIME[extname(file)] ?? "application/octet-stream";
    const headers: Record<string, string> = { "Content-Type": type, "Cache-Control": "no-store" };
    if (type.startsWith("text/html")) headers["Content-Security-Policy"] = this.policy;
    res.writeHead(200, headers).end(readFileSync(file));
  }

  private async invoke(req: IncomingMessage, res: ServerResponse): Promise<void> {
    let text = "";
    for await (const chunk of req) text += chunk;
    let call: { key?: unknown; name?: unknown; args?: unknown };
    try {
      call = JSON.parse(text);
    } catch {
      call = {};
    }
    const answer = await this.answer(call);
    res.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(answer));
  }

  private async answer(call: { key?: unknown; name?: unknown; args?: unknown }): Promise<Answer> {
    if (call.key !== this.key) return { ok: false, error: "Calls are accepted only from the app's own page" };
    if (typeof call.name !== "string") return { ok: false, error: "A call must name a command" };
    const record: RecordedCall = { name: call.name, args: (call.args ?? {}) as Record<string, unknown> };
    this.recorded.push(record);
    record.answer = await this.run(record.name, record.args);
    return record.answer;
  }

  private run(name: string, args: Record<string, unknown>): Promise<Answer> | Answer {
    if (name === "plugin:event|listen") {
      const event = args.event;
      if (typeof event !== "string" || !EVENT_NAME.test(event)) {
        return { ok: false, error: "invalid args `event` for command `plugin:event|listen`" };
      }
      const id = this.nextSubscription++;
      this.subscriptions.set(id, event);
      return { ok: true, value: id };
    }
    if (name === "plugin:event|unlisten") {
      const id = args.eventId;
      if (typeof id !== "number" || !Number.isInteger(id) || id < 0) {
        return { ok: false, error: "invalid args `eventId` for command `plugin:event|unlisten`" };
      }
      this.subscriptions.delete(id);
      return { ok: true, value: null };
    }
    if (name.startsWith("plugin:")) return { ok: false, error: `${name} not allowed` };
    const id = this.nextId++;
    const answered = new Promise<Answer>((done) => this.pending.set(id, done));
    this.host.stdin.write(JSON.stringify({ id, cmd: name, args }) + "\n");
    return answered;
  }

  private openEvents(res: ServerResponse): void {
    // A new document starts without subscriptions, as in the shell.
    this.subscriptions.clear();
    res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-store", Connection: "keep-alive" });
    res.write(": open\n\n");
    this.streams.add(res);
    res.on("close", () => this.streams.delete(res));
  }

  private fromHost(line: string): void {
    const message = JSON.parse(line) as { id?: number; ok?: unknown; err?: unknown; event?: string; payload?: unknown };
    if (typeof message.event === "string") {
      const ids = [...this.subscriptions].filter(([, name]) => name === message.event).map(([id]) => id);
      if (ids.length === 0) return;
      const data = JSON.stringify({ event: message.event, ids, payload: message.payload });
      for (const stream of this.streams) stream.write(`data: ${data}\n\n`);
      return;
    }
    if (typeof message.id !== "number") return;
    const answer = this.pending.get(message.id);
    this.pending.delete(message.id);
    answer?.("err" in message ? { ok: false, error: message.err } : { ok: true, value: message.ok });
  }
}

// ---- stand-ins ----------------------------------------------------------------------

// The account service stand-in as a program; its controls are reached over HTTPS.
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

// The update service stand-in: offers releases signed with a key made for the run.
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

// The simulated phone behind its own usbmux socket.
export class PhoneSim {
  private readonly answers: ((line: Record<string, unknown>) => void)[] = [];

  private constructor(
    private readonly child: ChildProcessWithoutNullStreams,
    lines: ReturnType<typeof createInterface>,
    readonly address: string,
    private readonly folder: string,
    private readonly record: string,
  ) {
    lines.on("line", (line) => this.answers.shift()?.(JSON.parse(line)));
  }

  static async start(scenario: Record<string, unknown> = {}): Promise<PhoneSim> {
    const folder = tempFolder("vt-phone-");
    const scenarioFile = join(folder, "scenario.json");
    const record = join(folder, "requests.jsonl");
    writeFileSync(scenarioFile, JSON.stringify(scenario));
    const script = join(paths.source, "tools", "phone_sim", "phone_sim.py");
    const { child, lines, ready } = await startWithReadyLine("python3", [
      script,
      "--scenario",
      scenarioFile,
      "--record",
      record,
      "--unix",
      join(folder, "usbmuxd"),
    ]);
    return new PhoneSim(child, lines, ready.address as string, folder, record);
  }

  env(): Env {
    return { USBMUXD_SOCKET_ADDRESS: this.address };
  }

  // A control line on the phone's standard input (see phone_sim.py's header); resolves
  // with the phone's answer line; a line it refuses rejects.
  send(line: Record<string, unknown>): Promise<Record<string, unknown>> {
    const answer = new Promise<Record<string, unknown>>((done, fail) =>
      this.answers.push((reply) => ("error" in reply ? fail(new Error(String(reply.error))) : done(reply))),
    );
    this.child.stdin.write(JSON.stringify(line) + "\n");
    return answer;
  }

  // Every request so far. The phone may still be appending a line: only whole lines are
  // requests yet, so what follows the last newline waits for the next look.
  requests(): { channel: string; request: string }[] {
    if (!existsSync(this.record)) return [];
    const text = readFileSync(this.record, "utf8");
    return text
      .slice(0, text.lastIndexOf("\n") + 1)
      .split("\n")
      .filter(Boolean)
      .map((line) => JSON.parse(line));
  }

  async stop(): Promise<void> {
    this.child.stdin.end();
    await new Promise<void>((done) => (this.child.exitCode !== null ? done() : this.child.once("exit", () => done())));
    rmSync(this.folder, { recursive: true, force: true });
  }
}

// An xdg-open on PATH that records each address it is asked to open.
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
    return existsSync(this.record) ? readFileSync(this.record, "utf8").split("\n").filter(Boolean) : [];
  }

  remove(): void {
    rmSync(this.folder, { recursive: true, force: true });
  }
}

// A Windows PC's programs for vt-host --windows-host: shell scripts at the paths where
// Windows keeps sc.exe, powershell.exe, explorer.exe and winget, each recording its
// arguments; their full exit codes beside them (see vt-host's header).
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
    if (!existsSync(this.record)) return [];
    const prefix = `${name} `;
    return readFileSync(this.record, "utf8")
      .split("\n")
      .filter((line) => line.startsWith(prefix))
      .map((line) => line.slice(prefix.length));
  }

  remove(): void {
    rmSync(this.folder, { recursive: true, force: true });
  }
}
