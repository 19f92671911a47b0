// Bridge scripts. "__DUSKMERE_INVOKE_KEY__" is replaced by the run's invoke key
// (as a string literal) when the scripts are put into a page.
#include "duskmere/frame/frame.hpp"

namespace duskmere::frame::scripts {

// The core that the facility parts build on; it does nothing on a second run or where the native
// message channel is absent. send() numbers a call and stores its promise in `pending` before
// posting, and settle() removes the entry, so a second answer to the same id is ignored.
// tooLarge() encodes only when it must: 11,184,810 UTF-16 units make at most 33,554,430 bytes,
// which is under the limit. listen() stores its function before the call goes out, so an event
// that overtakes the answer still finds it, and a refusal takes it out again.
std::string_view core() {
  // A raw string, so the backslash in the plugin pattern reaches the page as written. That pattern
  // turns "plugin:dialog|open" into facility "dialog" and operation "open"; a name without the
  // prefix goes out as a command. The key placeholder stands without quotes because its
  // replacement brings its own.
  return R"JS((function () {
  "use strict";
  if (window.nativeBridge) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.duskmere;
  if (!channel) return;
  const KEY = __DUSKMERE_INVOKE_KEY__;
  const MAX_MESSAGE = 32 * 1024 * 1024;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify, parse = JSON.parse;
  const encoder = new TextEncoder();
  const encode = encoder.encode.bind(encoder);
  // The native side bounds messages in UTF-8 bytes, up to three per UTF-16 unit.
  const tooLarge = (text) => text.length > MAX_MESSAGE || (text.length * 3 > MAX_MESSAGE && encode(text).length > MAX_MESSAGE);
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1, nextHandler = 1;

  function send(message) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      message.id = id;
      message.key = KEY;
      let text;
      try { text = stringify(message); } catch (e) { reject(String(e)); return; }
      if (typeof text !== "string" || tooLarge(text)) { reject("bridge message too large"); return; }
      pending.set(id, { resolve, reject });
      post(text);
    });
  }

  Object.defineProperty(window, "__duskmereIpc", { value: Object.freeze({
    settle(id, ok, text) {
      const p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      let value;
      try { value = parse(text); } catch (e) { p.reject(String(e)); return; }
      (ok ? p.resolve : p.reject)(value === undefined ? null : value);
    },
    event(handler, event, text, id) {
      const fn = listeners.get(handler);
      if (!fn) return;
      let payload = null;
      try { payload = parse(text); } catch (e) {}
      fn({ event, payload, id });
    },
  }) });

  function op(facility, operation, args) {
    return send({ kind: "op", facility, operation, args: args === undefined ? {} : args });
  }
  function invoke(name, args) {
    name = String(name);
    const m = /^plugin:([^|]+)\|(.+)$/.exec(name);
    if (m) return op(m[1], m[2], args);
    return send({ kind: "invoke", name, args: args === undefined ? {} : args });
  }
  async function listen(event, handler) {
    const id = nextHandler++;
    listeners.set(id, handler);
    let eventId;
    try { eventId = await op("event", "listen", { event: String(event), handler: id }); }
    catch (e) { listeners.delete(id); throw e; }
    return () => { listeners.delete(id); return op("event", "unlisten", { event: String(event), eventId }); };
  }
  const windowOp = (operation) => () => op("window", operation, { label: "main" });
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
    quiet(op("window", e.detail === 2 ? "internal_toggle_maximize" : "start_dragging", { label: "main" }));
  }, true);
})();
)JS";
}

// Adds the dialog calls to nativeBridge, so it has to run after the core and does nothing without
// it. The options are copied into a new object, leaving the caller's untouched, and the message
// argument is merged last, so it wins over a `message` inside the options.
std::string_view dialog() {
  return R"JS((function () {
  const b = window.nativeBridge;
  if (!b) return;
  const call = (operation, args) => b.invoke("plugin:dialog|" + operation, args);
  b.dialog = Object.freeze({
    message: (message, options) => call("message", Object.assign({}, options, { message: String(message) })),
    open: (options) => call("open", Object.assign({}, options)),
    save: (options) => call("save", Object.assign({}, options)),
  });
})();
)JS";
}

// readTextFileLines() fetches one line per step, using the `rid` that its first call returned.
// Null marks the end, so an empty line is still delivered as "". In readFile(), atob() gives one
// character per byte, so the fallback copies character codes: "AQI=" becomes the bytes 1 and 2.
std::string_view fs() {
  return R"JS((function () {
  const b = window.nativeBridge;
  if (!b) return;
  const call = (operation, args) => b.invoke("plugin:fs|" + operation, args);
  b.fs = Object.freeze({
    mkdir: (path, options) => call("mkdir", Object.assign({}, options, { path })),
    readDir: (path) => call("read_dir", { path }),
    // The bytes travel as one base64 text.
    readFile: async (path) => {
      const text = await call("read_file", { path });
      if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
      const bytes = atob(text), out = new Uint8Array(bytes.length);
      for (let i = 0; i < bytes.length; i++) out[i] = bytes.charCodeAt(i);
      return out;
    },
    readTextFile: (path) => call("read_text_file", { path }),
    readTextFileLines: async (path) => {
      const rid = await call("read_text_file_lines", { path });
      return { [Symbol.asyncIterator]() { return this; },
        async next() {
          const line = await call("read_text_file_lines_next", { rid });
          return line === null ? { done: true, value: undefined } : { done: false, value: line };
        } };
    },
    exists: (path) => call("exists", { path }),
  });
})();
)JS";
}

// exit() sends 0 when no code is given. JSON.stringify writes 2.0 as 2, which the native side
// accepts as an integer, while 1.5 is refused there. On success neither promise settles, as the
// process is gone.
std::string_view process() {
  return R"JS((function () {
  const b = window.nativeBridge;
  if (!b) return;
  b.process = Object.freeze({
    exit: (code) => b.invoke("plugin:process|exit", { code: code === undefined ? 0 : code }),
    restart: () => b.invoke("plugin:process|restart", {}),
  });
})();
)JS";
}

// String(url) lets a page pass a URL object as well as text, since the object turns into its full
// address. The call reaches the same native operation as nativeBridge.openUrl.
std::string_view opener() {
  return R"JS((function () {
  const b = window.nativeBridge;
  if (!b) return;
  b.opener = Object.freeze({
    openUrl: (url) => b.invoke("plugin:opener|open_url", { url: String(url) }),
  });
})();
)JS";
}

}  // namespace duskmere::frame::scripts
