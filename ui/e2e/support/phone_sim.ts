// The simulated phone (tools/phone_sim) behind its own usbmux socket, with a scenario and
// its control channel.
import type { ChildProcessWithoutNullStreams } from "node:child_process";
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { createInterface } from "node:readline";

import { paths, recordedLines, startWithReadyLine, tempFolder, type Env } from "./programs";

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

  // Every request so far.
  requests(): { channel: string; request: string }[] {
    return recordedLines(this.record).map((line) => JSON.parse(line));
  }

  async stop(): Promise<void> {
    this.child.stdin.end();
    await new Promise<void>((done) => (this.child.exitCode !== null ? done() : this.child.once("exit", () => done())));
    rmSync(this.folder, { recursive: true, force: true });
  }
}
