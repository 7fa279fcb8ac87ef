// The simulated phone (tools/phone_sim) behind its own usbmux socket, with a scenario and
// its control channel. Its service can be stopped and started again at the same socket, as
// usbmuxd is when the last phone is unplugged and the next one plugged in.
import type { ChildProcessWithoutNullStreams } from "node:child_process";
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { paths, recordedLines, startWithReadyLine, tempFolder, type Env } from "./programs";

export class PhoneSim {
  private readonly answers: ((line: Record<string, unknown>) => void)[] = [];
  private child!: ChildProcessWithoutNullStreams;

  private constructor(
    readonly address: string,
    private readonly folder: string,
    private readonly record: string,
  ) {}

  static async start(scenario: Record<string, unknown> = {}): Promise<PhoneSim> {
    const folder = tempFolder("vt-phone-");
    writeFileSync(join(folder, "scenario.json"), JSON.stringify(scenario));
    const phone = new PhoneSim(`UNIX:${join(folder, "usbmuxd")}`, folder, join(folder, "requests.jsonl"));
    await phone.startService();
    return phone;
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

  // Every request so far.
  requests(): { channel: string; request: string }[] {
    return recordedLines(this.record).map((line) => JSON.parse(line));
  }

  // Ends the service; its socket goes with it.
  async stopService(): Promise<void> {
    this.child.stdin.end();
    await new Promise<void>((done) => (this.child.exitCode !== null ? done() : this.child.once("exit", () => done())));
  }

  // Starts the service at its socket with the scenario it was first given.
  async startService(): Promise<void> {
    const script = join(paths.source, "tools", "phone_sim", "phone_sim.py");
    const { child, lines, ready } = await startWithReadyLine("python3", [
      script,
      "--scenario",
      join(this.folder, "scenario.json"),
      "--record",
      this.record,
      "--unix",
      join(this.folder, "usbmuxd"),
    ]);
    if (`${ready.address}` !== this.address) throw new Error(`the phone listens at ${ready.address}`);
    lines.on("line", (line) => this.answers.shift()?.(JSON.parse(line)));
    this.child = child;
  }

  async stop(): Promise<void> {
    await this.stopService();
    rmSync(this.folder, { recursive: true, force: true });
  }
}
