// The page's engine thread: answers { id, op, bytes, lineEnd, most } requests
// with { id, ok, bytes }, { id, ok, view } or { id, ok: false, error }. An
// instance of the module that failed is dropped and the next request makes a
// new one.
let depkeeperReady = null;

// What the page draws of an explanation: the lost dependencies first, then
// the others, `most` in all, with the sub-schemas and dependencies their
// reasons cite. Small enough to send to the page whatever the input's size.
function depkeeperWhyView(explanation, most) {
  const deps = explanation.dependencies;
  const lost = [];
  const kept = [];
  deps.forEach((dep, d) => (dep.status === "lost" ? lost : kept).push(d));
  const picked = lost.concat(kept.slice(0, Math.max(0, most - lost.length))).slice(0, most);
  const schemas = {};
  const cited = {};
  for (const d of picked) {
    const dep = deps[d];
    if (dep.status === "inside") schemas[dep.schema] = explanation.schemas[dep.schema];
    for (const step of dep.steps || []) {
      if ("schema" in step) schemas[step.schema] = explanation.schemas[step.schema];
      else cited[step.dependency] = { left: deps[step.dependency].left, right: deps[step.dependency].right };
    }
  }
  return {
    entries: picked.map((d) => ({ d, dep: deps[d] })),
    schemas,
    cited,
    total: deps.length,
    lost: lost.length,
    verdict: explanation.verdict,
  };
}

async function depkeeperServe(request) {
  try {
    if (!depkeeperReady) depkeeperReady = createDepkeeper().then(depkeeperEngine);
    const engine = await depkeeperReady;
    if (request.op === "report") {
      const bytes = engine.report(request.bytes, request.lineEnd);
      return { reply: { id: request.id, ok: true, bytes }, transfer: [bytes.buffer] };
    }
    if (request.op === "explain") {
      const bytes = engine.explainJson(request.bytes);
      return { reply: { id: request.id, ok: true, bytes }, transfer: [bytes.buffer] };
    }
    if (request.op === "why") {
      const view = depkeeperWhyView(engine.explain(request.bytes), request.most);
      return { reply: { id: request.id, ok: true, view }, transfer: [] };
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
