// The page: the input, the engine in a worker, the verdict, the report and its
// download. depkeeperWorkerSource and depkeeperExamples are put in by the
// page's assembly.
"use strict";

// ---- The engine, in a worker made from the page's own copy of its script ----

const engine = (() => {
  let worker = null;
  let inPage = null; // where workers cannot be made: the same code on this thread
  let next = 1;
  const pending = new Map();

  function failAll(message) {
    for (const { reject } of pending.values()) reject(new Error(message));
    pending.clear();
  }

  function start() {
    const url = URL.createObjectURL(
      new Blob([depkeeperWorkerSource], { type: "text/javascript" }),
    );
    try {
      worker = new Worker(url);
    } catch (error) {
      worker = null;
      return loadInPage(url);
    }
    worker.onmessage = (event) => {
      const answer = event.data;
      const waiting = pending.get(answer.id);
      if (!waiting) return;
      pending.delete(answer.id);
      if (answer.ok) waiting.resolve(answer);
      else waiting.reject(new Error(answer.error));
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      worker = null;
      failAll("The engine stopped: " + (event.message || "an unknown error") + ".");
    };
    return Promise.resolve();
  }

  function loadInPage(url) {
    if (!inPage) {
      inPage = new Promise((resolve, reject) => {
        const script = document.createElement("script");
        script.onload = () => resolve();
        script.onerror = () => reject(new Error("The engine could not be loaded."));
        script.src = url;
        document.head.appendChild(script);
      });
    }
    return inPage;
  }

  async function request(op, bytes, lineEnd, most) {
    if (!worker && !inPage) await start();
    const id = next++;
    if (inPage) {
      await inPage;
      const { reply } = await depkeeperServe({ id, op, bytes, lineEnd, most });
      if (!reply.ok) throw new Error(reply.error);
      return reply;
    }
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      worker.postMessage({ id, op, bytes, lineEnd, most });
    });
  }

  // Ends the work under way; the next request starts a fresh worker.
  function stop() {
    if (!worker) return;
    worker.terminate();
    worker = null;
    failAll("Stopped.");
  }

  return { request, stop };
})();

function checkBytes(bytes) {
  if (!(bytes instanceof Uint8Array)) throw new TypeError("bytes must be a Uint8Array");
}

// For other pages, tests and the console.
window.depkeeper = Object.freeze({
  // A Promise of the report's bytes, with "\n" or "\r\n" line ends.
  async report(bytes, lineEnd = "\n") {
    checkBytes(bytes);
    if (lineEnd !== "\n" && lineEnd !== "\r\n")
      throw new TypeError('lineEnd must be "\\n" or "\\r\\n"');
    return (await engine.request("report", bytes, lineEnd)).bytes;
  },
  // A Promise of the object depkeeper-explain --json prints for the same input.
  async explain(bytes) {
    checkBytes(bytes);
    const json = (await engine.request("explain", bytes)).bytes;
    return JSON.parse(new TextDecoder().decode(json));
  },
});

// ---- The page ----

const $ = (id) => document.getElementById(id);
const ui = {
  input: $("input"),
  source: $("source"),
  examples: $("examples"),
  open: $("open"),
  file: $("file"),
  check: $("check"),
  busy: $("busy"),
  busyText: $("busy-text"),
  stop: $("stop"),
  verdict: $("verdict"),
  verdictWord: $("verdict-word"),
  verdictMeaning: $("verdict-meaning"),
  failure: $("failure"),
  report: $("report"),
  reportNote: $("report-note"),
  download: $("download"),
  why: $("why"),
  whySummary: $("why-summary"),
  whyList: $("why-list"),
  whyNote: $("why-note"),
  downloadWhy: $("download-why"),
  drop: $("drop"),
};

const kShowAtMost = 256 * 1024; // bytes of a report or file shown as text
const kAutoCheckBelow = 1 << 20; // typed inputs up to this size are checked as typed
const kWhyAtMost = 300; // explanation entries drawn; the download holds them all

// What is checked: the typed text, or a file's bytes exactly as read.
let source = { name: null, bytes: null };
// The last finished check: its input and its reports by line end.
let shown = { bytes: null, reports: new Map(), name: null };
let runs = 0;
let finished = 0;

const decoder = new TextDecoder("utf-8");
const encoder = new TextEncoder();

function inputBytes() {
  return source.bytes || encoder.encode(ui.input.value);
}

function formatSize(n) {
  if (n < 1024) return n + " bytes";
  if (n < 1 << 20) return (n / 1024).toFixed(1) + " KB";
  return (n / (1 << 20)).toFixed(1) + " MB";
}

// Text for the eye: a CR that is part of a line shows as a mark.
function showText(into, bytes) {
  const text = decoder.decode(bytes);
  into.replaceChildren();
  const parts = text.split("\r");
  parts.forEach((part, i) => {
    if (i > 0) {
      const cr = document.createElement("span");
      cr.className = "cr";
      cr.title = "carriage return (byte 13)";
      cr.textContent = "CR";
      into.append(cr);
    }
    into.append(part);
  });
}

function setBusy(on, started, doing = "Checking…") {
  clearInterval(setBusy.timer);
  ui.busy.hidden = !on;
  ui.verdict.classList.toggle("stale", on);
  document.body.setAttribute("aria-busy", on ? "true" : "false");
  if (!on) return;
  const tick = () => {
    const seconds = (performance.now() - started) / 1000;
    ui.busyText.textContent = doing + " " + seconds.toFixed(1) + " s";
  };
  tick();
  setBusy.timer = setInterval(tick, 200);
}

function showVerdict(report) {
  // The verdict is the report's last line.
  const end = report.length - 1;
  const start = report.lastIndexOf(10, end - 1) + 1;
  const word = decoder.decode(report.subarray(start, end));
  const good = word === "fuggosegorzo";
  ui.verdict.classList.toggle("good", good);
  ui.verdict.classList.toggle("bad", !good);
  ui.verdictWord.textContent = word;
  ui.verdictMeaning.textContent = good
    ? "Dependency-preserving: every dependency follows from the dependencies that hold inside the sub-schemas."
    : "Not dependency-preserving: at least one dependency cannot be derived from the sub-schemas.";
}

function showReport(report) {
  const part = report.length > kShowAtMost ? report.subarray(0, kShowAtMost) : report;
  showText(ui.report, part);
  ui.reportNote.hidden = part === report;
  if (part !== report)
    ui.reportNote.textContent = `Showing the first ${formatSize(kShowAtMost)} of ${formatSize(report.length)}; the download holds the whole report.`;
}

function showFailure(message) {
  ui.failure.hidden = !message;
  ui.failure.textContent = message || "";
}

async function check() {
  const run = ++runs;
  const bytes = inputBytes();
  const started = performance.now();
  // A check that ends quickly shows no busy indicator.
  const busyLater = setTimeout(() => run === runs && setBusy(true, started), 150);
  try {
    const report = await window.depkeeper.report(bytes, "\n");
    if (run !== runs) return;
    shown = { bytes, reports: new Map([["\n", report]]), name: source.name };
    showFailure(null);
    showVerdict(report);
    showReport(report);
    ui.download.disabled = false;
    await explainShown(run, bytes);
  } catch (error) {
    if (run === runs) noResult(error.message);
  } finally {
    clearTimeout(busyLater);
    if (run === runs) {
      setBusy(false);
      countCheck();
    }
  }
}

function plural(n, one, many) {
  return `${n} ${n === 1 ? one : many}`;
}

// The explanation of the input just checked, drawn below the verdict.
async function explainShown(run, bytes) {
  ui.why.hidden = false;
  ui.whySummary.textContent = "Working out why…";
  ui.whyList.replaceChildren();
  ui.whyNote.hidden = true;
  let view;
  try {
    view = (await engine.request("why", bytes, undefined, kWhyAtMost)).view;
  } catch (error) {
    if (run === runs) ui.whySummary.textContent = "No explanation: " + error.message;
    return;
  }
  if (run !== runs) return;
  ui.whySummary.textContent =
    view.lost > 0
      ? `${plural(view.lost, "dependency is", "dependencies are")} lost of ${view.total}; the lost ones come first.`
      : view.total > 0
        ? `All ${plural(view.total, "dependency follows", "dependencies follow")} from the sub-schemas.`
        : "There are no dependencies.";
  drawWhy(ui.whyList, view);
  ui.whyNote.hidden = view.entries.length === view.total;
  ui.whyNote.textContent = `Showing ${view.entries.length} of ${view.total}; the download holds them all.`;
}

async function downloadWhy() {
  try {
    const json = (await engine.request("explain", shown.bytes)).bytes;
    save(json, "-explanation.json");
  } catch (error) {
    showFailure(error.message);
  }
}

// Offers `bytes` as a file named after the input.
function save(bytes, suffix) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  const base = shown.name ? shown.name.replace(/\.[^.]*$/, "") : "input";
  link.download = base + suffix;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// How many checks have finished or failed, for scripts that wait for one.
function countCheck() {
  document.body.dataset.checks = String(++finished);
}

function noResult(message) {
  ui.why.hidden = true;
  ui.verdictWord.textContent = "No result";
  ui.verdict.classList.remove("good", "bad");
  ui.verdictMeaning.textContent = "The check did not finish.";
  ui.download.disabled = true;
  showFailure(message);
}

async function download() {
  const lineEnd = document.querySelector('input[name="lineend"]:checked').value === "crlf" ? "\r\n" : "\n";
  let report = shown.reports.get(lineEnd);
  try {
    if (!report) {
      report = await window.depkeeper.report(shown.bytes, lineEnd);
      shown.reports.set(lineEnd, report);
    }
  } catch (error) {
    showFailure(error.message);
    return;
  }
  save(report, "-report.txt");
}

// ---- Input: typing, examples, files ----

let typingTimer = 0;
function typed() {
  if (source.bytes) return;
  clearTimeout(typingTimer);
  if (ui.input.value.length < kAutoCheckBelow) typingTimer = setTimeout(check, 250);
}

function useText(text) {
  reads++;
  source = { name: null, bytes: null };
  ui.source.hidden = true;
  ui.input.readOnly = false;
  ui.input.value = text;
  check();
}

function useFile(name, bytes) {
  source = { name, bytes };
  ui.source.replaceChildren();
  const what = document.createElement("span");
  what.textContent = `${name}, ${formatSize(bytes.length)}: checked byte for byte as read.`;
  ui.source.append(what);
  if (bytes.length <= kShowAtMost) {
    const edit = document.createElement("button");
    edit.type = "button";
    edit.className = "button small";
    edit.textContent = "Edit as text";
    edit.addEventListener("click", () => {
      useText(ui.input.value);
      ui.input.focus();
    });
    ui.source.append(edit);
    ui.input.value = decoder.decode(bytes);
  } else {
    ui.input.value = "";
    ui.input.placeholder = "The file is too large to show here.";
  }
  ui.source.hidden = false;
  ui.input.readOnly = true;
  ui.examples.value = "";
  check();
}

let reads = 0; // file reads started; Stop abandons the one under way

async function openFile(file) {
  if (!file) return;
  const read = ++reads;
  const started = performance.now();
  const busyLater = setTimeout(() => setBusy(true, started, "Reading " + file.name + "…"), 150);
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    clearTimeout(busyLater);
    if (read === reads) useFile(file.name, bytes);
  } catch (error) {
    clearTimeout(busyLater);
    if (read !== reads) return;
    setBusy(false);
    runs++;
    noResult(`${file.name} could not be read: ${error.message}`);
    countCheck();
  }
}

const exampleTitles = {
  ring: "A ring of four attributes",
  lost: "A lost dependency",
  textbook: "Textbook: street, city, zip",
};

function setUp() {
  for (const example of depkeeperExamples) {
    const option = document.createElement("option");
    option.value = example.name;
    option.textContent = exampleTitles[example.name] || example.name;
    ui.examples.append(option);
  }
  ui.examples.addEventListener("change", () => {
    const example = depkeeperExamples.find((e) => e.name === ui.examples.value);
    if (example) useText(example.text);
  });
  ui.input.addEventListener("input", typed);
  ui.input.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      check();
    }
  });
  ui.check.addEventListener("click", check);
  ui.open.addEventListener("click", () => ui.file.click());
  ui.file.addEventListener("change", () => {
    openFile(ui.file.files[0]);
    ui.file.value = "";
  });
  ui.download.addEventListener("click", download);
  ui.downloadWhy.addEventListener("click", downloadWhy);
  ui.stop.addEventListener("click", () => {
    runs++;
    reads++;
    engine.stop();
    setBusy(false);
    ui.verdictWord.textContent = "Stopped";
    ui.verdict.classList.remove("good", "bad");
    ui.verdictMeaning.textContent = "The check was stopped before it finished.";
  });

  // A file dropped anywhere on the page.
  let depth = 0;
  const hasFiles = (event) => [...(event.dataTransfer?.types || [])].includes("Files");
  document.addEventListener("dragenter", (event) => {
    if (!hasFiles(event)) return;
    depth++;
    ui.drop.hidden = false;
  });
  document.addEventListener("dragleave", () => {
    if (depth > 0 && --depth === 0) ui.drop.hidden = true;
  });
  document.addEventListener("dragover", (event) => {
    if (hasFiles(event)) event.preventDefault();
  });
  document.addEventListener("drop", (event) => {
    if (!hasFiles(event)) return;
    event.preventDefault();
    depth = 0;
    ui.drop.hidden = true;
    openFile(event.dataTransfer.files[0]);
  });

  const ring = depkeeperExamples.find((e) => e.name === "ring");
  useText(ring ? ring.text : "");
}

setUp();
