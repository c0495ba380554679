// The page's engine thread: answers { id, op, bytes, lineEnd } requests with
// { id, ok, bytes } or { id, ok: false, error }. An instance of the module that
// failed is dropped and the next request makes a new one.
let depkeeperReady = null;

async function depkeeperServe(request) {
  try {
    if (!depkeeperReady) depkeeperReady = createDepkeeper().then(depkeeperEngine);
    const engine = await depkeeperReady;
    if (request.op === "report") {
      const bytes = engine.report(request.bytes, request.lineEnd);
      return { reply: { id: request.id, ok: true, bytes }, transfer: [bytes.buffer] };
    }
    throw new TypeError("unknown request " + request.op);
  } catch (error) {
    depkeeperReady = null;
    return { reply: { id: request.id, ok: false, error: depkeeperFailure(error) }, transfer: [] };
  }
}

if (typeof WorkerGlobalScope !== "undefined" && self instanceof WorkerGlobalScope) {
  self.onmessage = async (event) => {
    const { reply, transfer } = await depkeeperServe(event.data);
    self.postMessage(reply, transfer);
  };
}
