// The engine over bytes: wraps the compiled module made by createDepkeeper.
// Loaded as a plain script in the page's worker and with require under node.

// Returns { report, explainJson, explain } over one instance of the module.
// Each call copies `bytes` (a Uint8Array) into the module. A call that fails
// leaves the instance unusable: make a new one.
function depkeeperEngine(mod) {
  function call(fn, bytes, ...rest) {
    if (!(bytes instanceof Uint8Array)) throw new TypeError("the input must be a Uint8Array");
    const at = mod._malloc(Math.max(bytes.length, 1)) >>> 0;
    if (at === 0) throw new RangeError("out of memory: the input does not fit");
    mod.HEAPU8.set(bytes, at);
    const start = fn(at, bytes.length, ...rest) >>> 0;
    const size = mod._depkeeper_size() >>> 0;
    const answer = mod.HEAPU8.slice(start, start + size);
    mod._depkeeper_drop();
    return answer;
  }
  return {
    report(bytes, lineEnd = "\n") {
      if (lineEnd !== "\n" && lineEnd !== "\r\n")
        throw new TypeError('the line end must be "\\n" or "\\r\\n"');
      return call(mod._depkeeper_report, bytes, lineEnd === "\r\n" ? 1 : 0);
    },
    // The bytes depkeeper-explain --json writes for the same input.
    explainJson(bytes) {
      return call(mod._depkeeper_explain, bytes);
    },
    // The same, as an object; a name's bytes that are not UTF-8 arrive as
    // lone surrogates \udc80 to \udcff.
    explain(bytes) {
      return JSON.parse(new TextDecoder().decode(this.explainJson(bytes)));
    },
  };
}

// What went wrong, in words for the page. Running out of memory is the one
// failure a valid input can meet: the module then aborts, or its memory cannot
// take the input at all.
function depkeeperFailure(error) {
  const text = String((error && error.message) || error);
  if (error instanceof RangeError || /^Aborted\(|out of memory/i.test(text))
    return "The input is too large for the memory the browser gives this page.";
  return "The engine failed: " + text;
}

if (typeof module === "object" && module.exports) module.exports = { depkeeperEngine, depkeeperFailure };
