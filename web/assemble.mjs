// Puts the page together: index.html with its style, scripts, the engine
// module and the shipped examples inlined, so that the one file works from disk.
//
//   node assemble.mjs SOURCE_DIR ENGINE_JS OUT_HTML [EXAMPLE.txt...]
import { readFileSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";

const [source, enginePath, out, ...examplePaths] = process.argv.slice(2);
const read = (name) => readFileSync(join(source, name), "utf8");

// A script's text inside the page: "</" would end the script element early.
const literal = (value) => JSON.stringify(value).replace(/<\//g, "<\\/");

// The worker runs the module, the engine wrapper and the worker's own script.
const workerSource = [readFileSync(enginePath, "utf8"), read("engine.js"), read("worker.js")].join(
  "\n;\n",
);
const examples = examplePaths.map((path) => ({
  name: basename(path, ".txt"),
  text: readFileSync(path, "utf8"),
}));

const parts = {
  "/*STYLE*/": read("style.css"),
  "/*DATA*/":
    `const depkeeperWorkerSource = ${literal(workerSource)};\n` +
    `const depkeeperExamples = ${literal(examples)};`,
  "/*APP*/": read("why.js") + "\n" + read("app.js"),
};
let page = read("index.html");
for (const [mark, text] of Object.entries(parts)) {
  if (!page.includes(mark)) throw new Error(`index.html lacks ${mark}`);
  page = page.replace(mark, () => text);
}
if (/<(script|link|img|iframe)[^>]*\s(src|href)=/i.test(page))
  throw new Error("the page must not load anything from outside");
writeFileSync(out, page);
