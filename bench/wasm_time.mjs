// Times the WebAssembly module under node on one input: the best of several
// runs, from the input's bytes to the report's bytes (the copies into and out
// of the module included). Prints the seconds and writes the report.
//
//   node wasm_time.mjs ENGINE_JS INPUT REPORT
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const [enginePath, inputPath, reportPath] = process.argv.slice(2);
const { depkeeperEngine } = require("../web/engine.js");
const engine = depkeeperEngine(await require(enginePath)());
const input = new Uint8Array(readFileSync(inputPath));

let best = Infinity;
let report;
for (let i = 0, total = 0; i < 3 || (total < 1 && i < 50); ++i) {
  const start = process.hrtime.bigint();
  report = engine.report(input);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  best = Math.min(best, seconds);
  total += seconds;
}
writeFileSync(reportPath, report);
console.log(best.toFixed(6));
