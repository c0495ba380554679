// The explanation on the page: one entry per dependency, the lost ones first,
// each with its reason in words, drawn from the worker's view of the object
// depkeeper-explain --json prints (see depkeeperWhyView).
"use strict";

// A name as the eye can read it: the empty name, a CR and bytes that are not
// UTF-8 (which arrive as \udcXX) get a visible mark.
function nameNode(name) {
  const node = document.createElement("span");
  node.className = "name";
  if (name === "") {
    const empty = document.createElement("span");
    empty.className = "mark";
    empty.title = "the empty name";
    empty.textContent = "empty";
    node.append(empty);
    return node;
  }
  for (const part of name.split(/([\r\udc80-\udcff])/)) {
    if (part === "") continue;
    if (part.length === 1 && /[\r\udc80-\udcff]/.test(part)) {
      const mark = document.createElement("span");
      mark.className = "mark";
      const code = part === "\r" ? 13 : part.charCodeAt(0) - 0xdc00;
      mark.title = `byte ${code}`;
      mark.textContent = part === "\r" ? "CR" : code.toString(16).toUpperCase();
      node.append(mark);
    } else {
      node.append(part);
    }
  }
  return node;
}

// A name list as the report writes it: "A,B".
function namesNode(names) {
  const node = document.createElement("code");
  names.forEach((name, i) => {
    if (i > 0) node.append(",");
    node.append(nameNode(name));
  });
  if (names.length === 0) node.append("{}");
  return node;
}

function line(parent, tag, ...parts) {
  const node = document.createElement(tag);
  for (const part of parts) node.append(part);
  parent.append(node);
  return node;
}

function dependencyNode(dep) {
  const node = document.createElement("code");
  node.className = "dep";
  node.append(namesNode(dep.left), "->", namesNode(dep.right));
  return node;
}

function schemaRef(view, k) {
  return [`sub-schema ${k + 1} (`, namesNode(view.schemas[k]), ")"];
}

function dependencyRef(view, k) {
  const link = document.createElement("a");
  link.href = `#dep-${k + 1}`;
  link.textContent = `dependency ${k + 1}`;
  return [link, " (", dependencyNode(view.cited[k]), ")"];
}

const kWords = {
  lost: "lost",
  derived: "derived",
  inside: "inside",
  trivial: "trivial",
};

function entryNode(view, dep, d) {
  const item = document.createElement("li");
  item.id = `dep-${d + 1}`;
  item.className = dep.status;
  const head = line(item, "p", "");
  const tag = document.createElement("span");
  tag.className = "tag";
  tag.textContent = kWords[dep.status] || dep.status;
  head.append(tag, " ", `Dependency ${d + 1}: `, dependencyNode(dep));
  switch (dep.status) {
    case "trivial":
      line(item, "p", "Its right side lies in its left side.").className = "detail";
      break;
    case "inside":
      line(item, "p", "Both sides lie in ", ...schemaRef(view, dep.schema), ".").className =
        "detail";
      break;
    case "derived": {
      line(item, "p", "Z, what follows from the left side, starts as ", namesNode(dep.left), " and grows:").className = "detail";
      const steps = line(item, "ol");
      steps.className = "steps";
      for (const step of dep.steps) {
        const by =
          "schema" in step
            ? ["by ", ...schemaRef(view, step.schema)]
            : ["by ", ...dependencyRef(view, step.dependency)];
        line(steps, "li", ...by, ": adds ", namesNode(step.adds));
      }
      line(item, "p", "Now Z holds ", namesNode(dep.right), ".").className = "detail";
      break;
    }
    case "lost":
      line(item, "p", "From ", namesNode(dep.left), " the sub-schemas reach only ",
        namesNode(dep.reached), "; missing: ", namesNode(dep.missing), ".").className = "detail";
      line(item, "p", "Repair: add the sub-schema ", namesNode(dep.repair), ".").className =
        "detail repair";
      break;
  }
  return item;
}

// Draws the view's entries into `list`.
function drawWhy(list, view) {
  list.replaceChildren(...view.entries.map(({ d, dep }) => entryNode(view, dep, d)));
}
