// The page's native bridge: nativeBridge, alert and drag regions. It runs in
// the page's own script world before the page's scripts and holds nothing
// secret: calls go as "call" events on the document to the frame's channel
// script, and answers and events come back from it as "answer" and "event"
// events.
(function (settings) {
  "use strict";
  if (window.nativeBridge) return;
  const doc = document;
  const stringify = JSON.stringify, parse = JSON.parse;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Event = CustomEvent;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1, nextHandler = 1;

  function settle(id, ok, text) {
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    let value;
    try { value = parse(text); } catch (e) { p.reject(String(e)); return; }
    (ok ? p.resolve : p.reject)(value === undefined ? null : value);
  }

  // "<first>\n<second>\n<rest>" as its three parts, or null.
  function split3(text) {
    if (typeof text !== "string") return null;
    const a = text.indexOf("\n"), b = text.indexOf("\n", a + 1);
    if (a < 0 || b < 0) return null;
    return [text.slice(0, a), text.slice(a + 1, b), text.slice(b + 1)];
  }

  doc.addEventListener(settings.answerEvent, (e) => {
    const parts = split3(e.detail);
    if (parts) settle(Number(parts[0]), parts[1] === "1", parts[2]);
  });

  // "<handler>\n<listener id>\n<event name as JSON>\n<payload JSON>"
  doc.addEventListener(settings.eventEvent, (e) => {
    const parts = split3(e.detail);
    if (!parts) return;
    const fn = listeners.get(Number(parts[0]));
    const end = parts[2].indexOf("\n");
    if (!fn || end < 0) return;
    let event, payload = null;
    try { event = parse(parts[2].slice(0, end)); } catch (e) { return; }
    try { payload = parse(parts[2].slice(end + 1)); } catch (e) {}
    fn({ event, payload, id: Number(parts[1]) });
  });

  function send(header, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      header.id = id;
      let text;
      try {
        const body = stringify(args === undefined ? {} : args);
        text = stringify(header) + "\n" + (body === undefined ? "null" : body);
      } catch (e) { reject(String(e)); return; }
      pending.set(id, { resolve, reject });
      dispatch.call(doc, new Event(settings.callEvent, { detail: text }));
    });
  }

  const op = (facility, operation, args) => send({ kind: "op", facility, operation }, args);
  function invoke(name, args) {
    name = String(name);
    const m = /^plugin:([^|]+)\|(.+)$/.exec(name);
    if (m) return op(m[1], m[2], args);
    return send({ kind: "invoke", name }, args);
  }
  async function listen(event, handler) {
    const id = nextHandler++;
    listeners.set(id, handler);
    let eventId;
    try { eventId = await op("event", "listen", { event: String(event), handler: id }); }
    catch (e) { listeners.delete(id); throw e; }
    return () => { listeners.delete(id); return op("event", "unlisten", { event: String(event), eventId }); };
  }
  const windowOp = (operation) => () => op("window", operation, { label: settings.window });
  const quiet = (promise) => { promise.catch(() => {}); };

  Object.defineProperty(window, "nativeBridge", { enumerable: true, value: {
    invoke,
    listen,
    pickFolder: () => op("dialog", "open", { directory: true, multiple: false }),
    openUrl: (url) => op("opener", "open_url", { url: String(url) }),
    minimizeWindow: windowOp("minimize"),
    toggleMaximizeWindow: windowOp("toggle_maximize"),
    closeWindow: windowOp("close"),
  } });

  // Non-blocking: the page goes on while the dialog is open.
  window.alert = function (message) {
    quiet(op("dialog", "message", { message: message === undefined ? "" : String(message) }));
  };

  // Presses directly on a drag region move the window or toggle maximize.
  window.addEventListener("mousedown", (e) => {
    if (e.button !== 0) return;
    const el = e.target;
    if (!(el instanceof Element) || !el.hasAttribute("data-drag-region")) return;
    if (el.getAttribute("data-drag-region") === "false") return;
    e.preventDefault();
    e.stopImmediatePropagation();
    quiet(op("window", e.detail === 2 ? "internal_toggle_maximize" : "start_dragging", { label: settings.window }));
  }, true);
})
