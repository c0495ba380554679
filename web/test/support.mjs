// What the module and page tests share: the paths they are given, the native
// tool's reports, generated inputs and the engine under node.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";

const require = createRequire(import.meta.url);

// A path the build hands the tests through the environment.
export function given(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the tests through ctest --preset wasm`);
  return value;
}

export const work = mkdtempSync(join(tmpdir(), "depkeeper-web-"));
process.on("exit", () => rmSync(work, { recursive: true, force: true }));

// The native tool's report of `bytes`, or of the input file at `path`.
export function nativeReport(bytes, path = join(work, "in.txt")) {
  if (bytes) writeFileSync(path, bytes);
  const out = join(work, "out.txt");
  const run = spawnSync(given("DEPKEEPER_NATIVE"), [path, out]);
  if (run.error) throw run.error;
  if (run.status !== 0) throw new Error(`native depkeeper failed: ${run.stderr}`);
  return readFileSync(out);
}

// What depkeeper-explain --json writes for `bytes`, or for the file at `path`.
export function nativeExplain(bytes, path = join(work, "in.txt")) {
  if (bytes) writeFileSync(path, bytes);
  const run = spawnSync(given("DEPKEEPER_NATIVE_EXPLAIN"), ["--json", path], { maxBuffer: 1 << 30 });
  if (run.status !== 0) throw new Error(`native depkeeper-explain failed: ${run.stderr}`);
  return run.stdout;
}

// Runs `command` (a shell line on "$0", the program, and "$1", the input
// file) on many inputs, two at a time, and returns the files it wrote, named
// by `suffix` after each input.
function batch(inputs, program, command, suffix) {
  const dir = mkdtempSync(join(work, "batch-"));
  const paths = inputs.map((bytes, i) => {
    const path = join(dir, `${i}.txt`);
    writeFileSync(path, bytes);
    return path;
  });
  const run = spawnSync("xargs", ["-0", "-P", "2", "-n", "1", "sh", "-c", command, program], {
    input: paths.join("\0"),
  });
  if (run.status !== 0) throw new Error(`${program} failed: ${run.stderr}`);
  const outputs = paths.map((path) => readFileSync(path + suffix));
  rmSync(dir, { recursive: true });
  return outputs;
}

// The native tool's reports of many inputs.
export function nativeReports(inputs) {
  return batch(inputs, given("DEPKEEPER_NATIVE"), '"$0" "$1" "$1.out"', ".out");
}

// depkeeper-explain --json on many inputs.
export function nativeExplains(inputs) {
  return batch(inputs, given("DEPKEEPER_NATIVE_EXPLAIN"), '"$0" --json "$1" >"$1.json"', ".json");
}

// The Windows program's report of the input file at `path`, under Wine; null
// when DEPKEEPER_WINDOWS_EXE does not name a built one.
export function windowsReport(path) {
  const exe = process.env.DEPKEEPER_WINDOWS_EXE;
  if (!exe) return null;
  const out = join(work, "out-windows.txt");
  const wine = process.env.WINE || "/usr/lib/wine/wine64";
  // Wine's helper processes outlive the run and would hold on to a pipe.
  const run = spawnSync(wine, [exe, path, out], {
    env: { ...process.env, WINEDEBUG: "-all" },
    stdio: "ignore",
    timeout: 120000,
  });
  if (run.status !== 0) throw new Error(`${exe} under ${wine} failed with status ${run.status}`);
  return readFileSync(out);
}

// A generated benchmark input.
export function workload(family, n, seed = 1) {
  const run = spawnSync(given("DEPKEEPER_GENERATE"), [family, String(n), String(seed)], {
    maxBuffer: 1 << 30,
  });
  if (run.status !== 0) throw new Error(`depkeeper_generate ${family} ${n} failed`);
  return new Uint8Array(run.stdout);
}

// Every line feed preceded by a CR: the Windows program's bytes of an LF report.
export function crlf(report) {
  return Buffer.from(Buffer.from(report).toString("latin1").replace(/\n/g, "\r\n"), "latin1");
}

// A small seeded generator, so that a failing input can be made again.
export function randomSource(seed) {
  let state = seed >>> 0 || 1;
  const next = () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 2 ** 32;
  };
  return { int: (lo, hi) => lo + Math.floor(next() * (hi - lo + 1)), pick: (a) => a[Math.floor(next() * a.length)] };
}

// Names with blanks, case, the empty name, UTF-8, bytes above 127 that are
// not UTF-8, NUL and a CR.
const kNames = ["A", "B", "C", "D", "", " B", "a", "\xc3\xa9", "\xff", "\x00", "C\r"];
const names = (r, least, most) =>
  Array.from({ length: r.int(least, most) }, () => r.pick(kNames)).join(",");

// A well-formed input in LF or CR LF lines, sometimes with a Ctrl-Z or a tail.
export function structuredInput(r) {
  const end = r.pick(["\n", "\r\n"]);
  let text = "";
  for (let i = r.int(1, 5); i > 0; --i) text += (names(r, 1, 4) || ",") + end;
  text += end;
  for (let i = r.int(0, 7); i > 0; --i)
    text += names(r, 0, 2) + r.pick(["->", "->", "-", ">", "-x"]) + names(r, 0, 2) + end;
  text += r.pick(["", "", end + "A,B" + end, "\x1aA->B" + end]);
  return Buffer.from(text, "latin1");
}

// Loose bytes: separators, line ends, Ctrl-Z and odd bytes anywhere.
const kPieces = ["A", "B", ",", "->", "-", ">", "\n", "\n", "\r\n", "\r", " ", "\x1a", "C,A", "\n\n", "\x00", "\xfe"];
export function looseInput(r) {
  let text = "";
  for (let i = r.int(0, 30); i > 0; --i) text += r.pick(kPieces);
  return Buffer.from(text, "latin1");
}

// A fresh instance of the module under node, wrapped.
export async function newEngine() {
  const createDepkeeper = require(given("DEPKEEPER_ENGINE"));
  const { depkeeperEngine } = require("../engine.js");
  return depkeeperEngine(await createDepkeeper());
}

export const { depkeeperFailure } = require("../engine.js");
