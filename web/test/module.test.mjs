// The WebAssembly module under node: its reports and explanations are the
// native programs', byte for byte, on every fixture, on thousands of generated
// inputs and on large workloads that take the stretched and the id-based paths.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import {
  crlf,
  depkeeperFailure,
  given,
  looseInput,
  nativeExplain,
  nativeExplains,
  nativeReport,
  nativeReports,
  newEngine,
  randomSource,
  structuredInput,
  windowsReport,
  workload,
} from "./support.mjs";

const engine = await newEngine();
const fixtures = given("DEPKEEPER_FIXTURES");
const fixtureNames = readdirSync(fixtures)
  .filter((name) => name.endsWith(".txt"))
  .map((name) => name.slice(0, -4));

const same = (got, want, what) =>
  assert.ok(Buffer.from(got).equals(Buffer.from(want)), `${what}: the reports differ`);

test("every fixture: the expected report, with LF and with CR LF line ends", () => {
  assert.ok(fixtureNames.length >= 8, "fixtures missing");
  for (const name of fixtureNames) {
    const input = new Uint8Array(readFileSync(join(fixtures, name + ".txt")));
    const expected = readFileSync(join(fixtures, name + ".expected"));
    same(engine.report(input), expected, name);
    same(engine.report(input, "\n"), nativeReport(input), name + " against the native tool");
    same(engine.report(input, "\r\n"), crlf(expected), name + " with CR LF");
  }
});

test(
  "every fixture with CR LF: the Windows program's bytes",
  { skip: !process.env.DEPKEEPER_WINDOWS_EXE && "DEPKEEPER_WINDOWS_EXE not set" },
  () => {
    for (const name of fixtureNames) {
      const path = join(fixtures, name + ".txt");
      same(engine.report(new Uint8Array(readFileSync(path)), "\r\n"), windowsReport(path), name);
    }
  },
);

test("generated inputs: the native tool's report", () => {
  const r = randomSource(12);
  const inputs = Array.from({ length: 3000 }, (_, i) => (i % 2 ? structuredInput(r) : looseInput(r)));
  const wanted = nativeReports(inputs);
  for (const [i, input] of inputs.entries()) {
    const want = wanted[i];
    const got = engine.report(new Uint8Array(input), i % 3 ? "\n" : "\r\n");
    same(got, i % 3 ? want : crlf(want), `input ${i} ${JSON.stringify(input.toString("latin1"))}`);
  }
});

// Above 4 MB the input is cut into stretches; these take the match path, the
// id-based path after it, and (with CR LF lines, which the match path cannot
// echo as they stand) the buffered echo.
test("workloads of 10^3 to 10^5 dependencies, plain and altered", () => {
  const sizes = { ring: [1000, 100000], embedded: [1000, 100000], derived: [1000, 10000], lost: [1000, 10000], wide: [1000, 10000] };
  for (const [family, ns] of Object.entries(sizes)) {
    for (const n of ns) {
      const input = workload(family, n);
      same(engine.report(input), nativeReport(input), `${family} ${n}`);
    }
  }
  const embedded = Buffer.from(workload("embedded", 100000));
  const altered = [
    ["a lost dependency at the end", Buffer.concat([embedded, Buffer.from("p0->r1\n")])],
    ["CR LF lines", Buffer.from(embedded.toString("latin1").replace(/\n/g, "\r\n"), "latin1")],
    ["a Ctrl-Z in the middle", Buffer.concat([embedded.subarray(0, 3 << 20), Buffer.from("\x1a"), embedded.subarray(3 << 20)])],
  ];
  for (const [what, input] of altered) same(engine.report(new Uint8Array(input)), nativeReport(input), what);
});

test("explanations: depkeeper-explain --json byte for byte", () => {
  const explainFixtures = join(fixtures, "explain");
  const paths = [
    ...fixtureNames.map((name) => join(fixtures, name + ".txt")),
    ...readdirSync(explainFixtures)
      .filter((name) => name.endsWith(".txt"))
      .map((name) => join(explainFixtures, name)),
  ];
  for (const path of paths) {
    const input = new Uint8Array(readFileSync(path));
    same(engine.explainJson(input), nativeExplain(null, path), path);
  }
  const r = randomSource(13);
  const inputs = Array.from({ length: 1000 }, (_, i) => (i % 2 ? structuredInput(r) : looseInput(r)));
  const wanted = nativeExplains(inputs);
  for (const [i, input] of inputs.entries())
    same(engine.explainJson(new Uint8Array(input)), wanted[i], `input ${i} ${JSON.stringify(input.toString("latin1"))}`);
  for (const family of ["ring", "derived", "lost", "wide"]) {
    const input = workload(family, 10000);
    same(engine.explainJson(input), nativeExplain(input), `${family} 10^4`);
  }
});

test("explain gives the object, a byte that is not UTF-8 as a lone surrogate", () => {
  const input = Buffer.from("A,\xff\nA,\xc3\xa9\n\nA->\xff\n\xff->\xc3\xa9\n", "latin1");
  const explanation = engine.explain(new Uint8Array(input));
  assert.deepEqual(explanation, JSON.parse(nativeExplain(input).toString()));
  assert.deepEqual(explanation.schemas, [["A", "\udcff"], ["A", "\u00e9"]]);
  assert.equal(explanation.dependencies[1].status, "lost");
  assert.deepEqual(explanation.dependencies[1].repair, ["\u00e9", "\udcff"]);
  assert.equal(explanation.verdict, "nem fuggosegorzo");
});

test("a wrong call is refused and leaves the instance usable", async () => {
  assert.throws(() => engine.report("A\n\nA->A\n"), TypeError);
  assert.throws(() => engine.report(new Uint8Array(0), "\r"), TypeError);
  assert.throws(() => engine.explain([65]), TypeError);
  same(engine.report(new Uint8Array(0)), nativeReport(Buffer.alloc(0)), "the empty input");
});

// More than the module's 2 GB can hold with its report: a clear failure, and
// a new instance works.
test("an input too large for the module's memory", async () => {
  const huge = await newEngine();
  let failure = null;
  try {
    huge.report(new Uint8Array(1.1e9).fill(65));
  } catch (error) {
    failure = depkeeperFailure(error);
  }
  assert.match(failure ?? "", /too large for the memory/);
  same((await newEngine()).report(new Uint8Array(Buffer.from("A\n\nA->A\n"))), nativeReport(Buffer.from("A\n\nA->A\n")), "after it");
});
