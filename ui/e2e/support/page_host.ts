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
// POST /__vt/invoke and go to vt-host as the text the page posted, so several may be in
// flight; vt-host takes them by the shell's own bridge rules (its --page-key), which also
// say which subscriptions each backend event reaches over server-sent events at
// /__vt/events. The init script is the shell's own bridge.js over a stand-in for WebKit's
// message channel, so the page meets the bridge exactly as the shell gives it.
// `openPlainPage` opens the page without any bridge, as a plain browser would.
//
// The stand-ins are real processes, each in a module of its own beside this one with an
// `env()` to hand to PageHost (combine them with programs.ts' `mergeEnv`): AccountStandin,
// UpdateStandin, PhoneSim and LinkOpener; WindowsPc gives vt-host the programs of a Windows
// PC through `args`.
import { execFileSync, spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { randomUUID } from "node:crypto";
import { existsSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { extname, join, resolve, sep } from "node:path";
import { createInterface } from "node:readline";

import { chromium, type Browser, type Page } from "playwright-core";

import { paths, tempFolder, type Env } from "./programs";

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
  private readonly recorded: RecordedCall[] = [];
  private readonly pending = new Map<number, (answer: Answer) => void>();
  private readonly streams = new Set<ServerResponse>();
  private nextId = 1;
  private hostErrors = "";

  private constructor(
    private readonly host: ChildProcessWithoutNullStreams,
    private readonly server: Server,
    private readonly policy: string,
    private readonly key: string,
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
    const key = randomUUID();
    const host = spawn(paths.vtHost(), [...(options.args ?? []), "--page-key", key], {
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
    self = new PageHost(host, server, policy, key, dataDir);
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
    const record = recordOf(text);
    if (record) this.recorded.push(record);
    const id = this.nextId++;
    const answered = new Promise<Answer>((done) => this.pending.set(id, done));
    this.host.stdin.write(JSON.stringify({ id, page: text }) + "\n");
    const answer = await answered;
    if (record) record.answer = answer;
    res.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(answer));
  }

  private openEvents(res: ServerResponse): void {
    // A new document: its bridge posts its first call only once the stream is open.
    this.host.stdin.write(JSON.stringify({ new_document: true }) + "\n");
    res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-store", Connection: "keep-alive" });
    res.write(": open\n\n");
    this.streams.add(res);
    res.on("close", () => this.streams.delete(res));
  }

  private fromHost(line: string): void {
    const message = JSON.parse(line) as { id?: number; ok?: unknown; err?: unknown; event?: string; ids?: number[]; payload?: unknown };
    if (typeof message.event === "string") {
      const data = JSON.stringify({ event: message.event, ids: message.ids, payload: message.payload });
      for (const stream of this.streams) stream.write(`data: ${data}\n\n`);
      return;
    }
    if (typeof message.id !== "number") return;
    const answer = this.pending.get(message.id);
    this.pending.delete(message.id);
    answer?.("err" in message ? { ok: false, error: message.err } : { ok: true, value: message.ok });
  }
}

// The call as the tests see it, when its text names a command; whether it is accepted is
// vt-host's to say.
function recordOf(text: string): RecordedCall | undefined {
  try {
    const call = JSON.parse(text) as { name?: unknown; args?: unknown };
    return typeof call.name === "string" ? { name: call.name, args: (call.args ?? {}) as Record<string, unknown> } : undefined;
  } catch {
    return undefined;
  }
}
