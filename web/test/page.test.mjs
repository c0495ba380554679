// The page in headless Chromium, opened from disk: typing, files opened and
// dropped, downloads in both line ends, a large input while the page keeps
// answering, a failure, the keyboard, and screenshots at desktop and phone
// width.
import assert from "node:assert/strict";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pathToFileURL } from "node:url";

import {
  crlf,
  given,
  nativeExplain,
  nativeReport,
  windowsReport,
  work,
  workload,
} from "./support.mjs";

const require = createRequire(import.meta.url);
let chromium;
try {
  ({ chromium } = require("playwright-core"));
} catch {
  throw new Error("playwright-core is missing: run npm ci in web/");
}

const url = pathToFileURL(given("DEPKEEPER_PAGE")).href;
const fixtures = given("DEPKEEPER_FIXTURES");
const shots = given("DEPKEEPER_SHOTS");
let browser;

before(async () => {
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [],
  });
});
after(() => browser?.close());

// A fresh page at `width`, loaded and checked once, that records its errors
// and every request it makes.
async function openPage(width = 1280, height = 900, setUp = null) {
  const context = await browser.newContext({ viewport: { width, height }, acceptDownloads: true });
  const page = await context.newPage();
  if (setUp) await page.addInitScript(setUp);
  page.problems = [];
  page.requests = [];
  page.on("pageerror", (error) => page.problems.push(error.message));
  page.on("console", (m) => m.type() === "error" && page.problems.push(m.text()));
  page.on("request", (request) => page.requests.push(request.url()));
  await page.goto(url);
  await page.waitForSelector("body[data-checks]");
  return page;
}

async function closePage(page) {
  assert.deepEqual(page.problems, [], "errors in the page");
  const outside = page.requests.filter((u) => !/^(file|blob|data):/.test(u));
  assert.deepEqual(outside, [], "requests beyond the page itself");
  await page.context().close();
}

const checks = (page) => page.evaluate(() => Number(document.body.dataset.checks || 0));

// Runs `action` and waits until the page has finished one more check.
async function checked(page, action) {
  const before = await checks(page);
  await action();
  await page.waitForFunction((n) => Number(document.body.dataset.checks) > n, before, {
    timeout: 120000,
  });
}

const verdict = (page) => page.textContent("#verdict-word");
const reportText = (page) => page.evaluate(() => document.getElementById("report").innerText);

async function download(page, lineEnd) {
  await page.check(`input[name="lineend"][value="${lineEnd}"]`);
  const [file] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
  return readFileSync(await file.path());
}

test("opens from disk with the ring example, makes no request, and answers typing", async () => {
  const page = await openPage();
  assert.equal(await page.title(), "depkeeper: does a decomposition preserve its dependencies?");
  assert.equal(await verdict(page), "fuggosegorzo");
  const ring = await page.inputValue("#input");
  assert.equal(await reportText(page), nativeReport(Buffer.from(ring)).toString());

  const typed = "A,B\nA,C\n\nA->B\nB->C\nA->C\n";
  await page.fill("#input", "");
  await checked(page, () => page.type("#input", typed));
  assert.equal(await verdict(page), "nem fuggosegorzo");
  assert.equal(await reportText(page), nativeReport(Buffer.from(typed)).toString());
  const first = page.locator("#why-list > li").first();
  assert.equal(await first.getAttribute("class"), "lost");
  assert.match(await first.innerText(), /^lost\s*Dependency 2: B->C/);
  assert.match(await first.innerText(), /reach only B; missing: C\.\s*Repair: add the sub-schema B,C\./);
  assert.match(await page.textContent("#why-summary"), /1 dependency is lost of 3/);
  await closePage(page);
});

// The example of five dependencies: one of each kind, a derivation that cites
// an earlier dependency, the lost one listed first.
test("the explanation: lost first, derivation steps, the repair, the same object as depkeeper-explain", async () => {
  const page = await openPage();
  const input = "A,B\nA,C\nC,D\n\nA->B\nB->C\nC->D\nA->D\nA,B->A\n";
  await checked(page, () => page.fill("#input", input));
  const entries = await page.locator("#why-list > li").evaluateAll((items) =>
    items.map((item) => [item.className, item.innerText.replace(/\s+/g, " ").trim()]),
  );
  assert.deepEqual(entries, [
    ["lost", "lost Dependency 2: B->C From B the sub-schemas reach only B; missing: C. Repair: add the sub-schema B,C."],
    ["inside", "inside Dependency 1: A->B Both sides lie in sub-schema 1 (A,B)."],
    ["inside", "inside Dependency 3: C->D Both sides lie in sub-schema 3 (C,D)."],
    ["derived", "derived Dependency 4: A->D Z, what follows from the left side, starts as A and grows: by sub-schema 2 (A,C): adds C by dependency 3 (C->D): adds D Now Z holds D."],
    ["trivial", "trivial Dependency 5: A,B->A Its right side lies in its left side."],
  ]);
  await page.click("#why-list a[href='#dep-3']");
  assert.equal(await page.evaluate(() => location.hash), "#dep-3");

  const [file] = await Promise.all([page.waitForEvent("download"), page.click("#download-why")]);
  assert.ok(readFileSync(await file.path()).equals(nativeExplain(Buffer.from(input))));
  const odd = Buffer.from("A,\xff\r\r\n\nA->\xff\r\n", "latin1");
  const object = await page.evaluate((data) => window.depkeeper.explain(new Uint8Array(data)), [...odd]);
  assert.deepEqual(object, JSON.parse(nativeExplain(odd).toString()));
  await closePage(page);
});

test("every fixture through the file input: downloads equal the native reports, LF and CR LF", async () => {
  const page = await openPage();
  for (const name of readdirSync(fixtures).filter((n) => n.endsWith(".txt"))) {
    const path = join(fixtures, name);
    await checked(page, () => page.setInputFiles("#file", path));
    assert.match(await page.textContent("#source"), new RegExp(name.replace(".", "\\.")));
    const native = nativeReport(null, path);
    assert.ok((await download(page, "lf")).equals(native), `${name} with LF`);
    const windows = await download(page, "crlf");
    assert.ok(windows.equals(crlf(native)), `${name} with CR LF`);
    const exe = windowsReport(path);
    if (exe) assert.ok(windows.equals(exe), `${name}: the Windows program's report`);
  }
  await closePage(page);
});

test("a dropped file is read byte for byte, and the script interface agrees", async () => {
  const page = await openPage();
  const bytes = Buffer.from("A,\xff,\x00\r\r\nB\r\n\r\nA->\x00\r\nB->\xff\r\n\x1aC->D\n", "latin1");
  await checked(page, () =>
    page.evaluate((data) => {
      const file = new File([new Uint8Array(data)], "dropped.txt");
      const transfer = new DataTransfer();
      transfer.items.add(file);
      for (const type of ["dragenter", "dragover", "drop"])
        document.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, [...bytes]),
  );
  const native = nativeReport(bytes);
  assert.ok((await download(page, "lf")).equals(native));
  assert.equal(await verdict(page), native.toString("latin1").trimEnd().split("\n").pop());

  const viaScript = await page.evaluate(async (data) => {
    const input = new Uint8Array(data);
    const lf = await window.depkeeper.report(input, "\n");
    const windows = await window.depkeeper.report(input, "\r\n");
    let refused = "";
    await window.depkeeper.report(input, "\r").catch((e) => (refused = e.name));
    return { lf: [...lf], windows: [...windows], refused };
  }, [...bytes]);
  assert.ok(Buffer.from(viaScript.lf).equals(native));
  assert.ok(Buffer.from(viaScript.windows).equals(crlf(native)));
  assert.equal(viaScript.refused, "TypeError");
  await closePage(page);
});

test("10^5 dependencies: the check finishes while the page keeps drawing and answering", async () => {
  const page = await openPage();
  const path = join(work, "wide-100000.txt");
  writeFileSync(path, workload("wide", 100000));
  await page.evaluate(() => {
    window.frameGaps = [];
    let last = performance.now();
    const frame = (now) => {
      window.frameGaps.push(now - last);
      last = now;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  const before = await checks(page);
  const started = Date.now();
  await page.setInputFiles("#file", path);
  // The page answers a script while the engine works.
  let slowest = 0;
  while ((await checks(page)) === before) {
    const asked = Date.now();
    await page.evaluate(() => document.getElementById("input").value.length);
    slowest = Math.max(slowest, Date.now() - asked);
    assert.ok(Date.now() - started < 120000, "the check did not finish");
  }
  assert.ok(slowest < 500, `the page took ${slowest} ms to answer`);
  const gaps = await page.evaluate(() => Math.max(...window.frameGaps));
  assert.ok(gaps < 500, `a frame took ${gaps} ms`);
  assert.ok((await download(page, "lf")).equals(nativeReport(null, path)));
  assert.match(await page.textContent("#report-note"), /Showing the first 256\.0 KB of/);
  await closePage(page);
});

// The module's memory cannot grow here, as in a browser that gives the page
// no more: the engine runs out of memory on a 6 MB input.
test("an engine that runs out of memory gives a clear message, and the page goes on", async () => {
  const page = await openPage(1280, 900, () => {
    const RealBlob = window.Blob;
    const stuck = 'WebAssembly.Memory.prototype.grow = () => { throw new RangeError("no more"); };\n';
    window.Blob = class extends RealBlob {
      constructor(parts, options) {
        super(options?.type === "text/javascript" ? [stuck, ...parts] : parts, options);
      }
    };
  });
  assert.equal(await verdict(page), "fuggosegorzo", await page.textContent("#failure"));
  const path = join(work, "embedded-100000.txt");
  writeFileSync(path, workload("embedded", 100000));
  await checked(page, () => page.setInputFiles("#file", path));
  assert.equal(await page.isVisible("#failure"), true);
  assert.match(await page.textContent("#failure"), /too large for the memory the browser gives this page/);
  assert.equal(await verdict(page), "No result");
  assert.equal(await page.isDisabled("#download"), true);
  await checked(page, () => page.selectOption("#examples", "ring"));
  assert.equal(await verdict(page), "fuggosegorzo");
  assert.equal(await page.isVisible("#failure"), false);
  await closePage(page);
});

test("keyboard and labels: every control is named and reachable, Ctrl+Enter checks", async () => {
  const page = await openPage();
  const unnamed = await page.evaluate(() =>
    [...document.querySelectorAll("button, select, textarea, input")]
      .filter((el) => !(el.labels?.length || el.getAttribute("aria-label") || el.textContent.trim()))
      .map((el) => el.outerHTML),
  );
  assert.deepEqual(unnamed, []);
  const reached = new Set();
  for (let i = 0; i < 12; ++i) {
    await page.keyboard.press("Tab");
    reached.add(await page.evaluate(() => document.activeElement.id || document.activeElement.name));
  }
  for (const id of ["examples", "open", "input", "check", "lineend", "download"])
    assert.ok(reached.has(id), `Tab does not reach ${id}`);
  await page.focus("#input");
  await page.keyboard.press("End");
  await checked(page, () => page.keyboard.press("Control+Enter"));
  await closePage(page);
});

test("screenshots at desktop and phone width, nothing wider than the phone", async () => {
  for (const [name, width, height] of [["desktop", 1280, 900], ["phone", 360, 780]]) {
    const page = await openPage(width, height);
    // One dependency of each kind: lost, inside, derived and trivial.
    await checked(page, () => page.fill("#input", "A,B\nA,C\nC,D\n\nA->B\nB->C\nC->D\nA->D\nA,B->A\n"));
    assert.equal(await verdict(page), "nem fuggosegorzo");
    const wide = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(wide <= width, `the page is ${wide} pixels wide at ${width}`);
    await page.screenshot({ path: join(shots, `depkeeper-${name}.png`), fullPage: true });
    await closePage(page);
  }
});
