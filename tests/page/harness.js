// Loads the real launcher page (web/index.html, its loader and web/app.js) into
// jsdom with a fake native bridge and a fake fetch in place of the services.
//
//   const page = await openPage({ config, commands, api });
//   page.bridge.calls            every invoke, arguments as the wire carries them
//   page.bridge.reply(name, fn)  a command's reply: a value, or fn(args) giving a value or a promise;
//                                a thrown error or rejected promise is the command's rejection
//   page.bridge.emit(event, p)   calls every listener of the event
//   page.api.requests            every POST, body text and parsed JSON, in order
//   page.api.on("duskmere/status", reply)   reply: object, fn(body), raw(status, text), netError(text)
//   await page.settle()          runs every pending promise and zero-delay timer
//   page.g("cfg")                a global of the page by name
//   openPage(signedIn({ api }))  a restored sign-in on a valid folder (main screen)
//   HOSTILE, assertInert(page)   a reply text that tries to add an element or run a handler,
//                                and the check that none did
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { JSDOM, ResourceLoader, VirtualConsole } = require("jsdom");

const ROOT = path.join(__dirname, "..", "..");
const WEB = path.join(ROOT, "web");

// The build's version: ctest passes it in; a run by hand reads the project's own line.
function buildVersion() {
  if (process.env.DUSKMERE_VERSION) return process.env.DUSKMERE_VERSION;
  const project = /^project\(duskmere VERSION ([^\s)]+)/m.exec(fs.readFileSync(path.join(ROOT, "CMakeLists.txt"), "utf8"));
  if (!project) throw new Error("no version in CMakeLists.txt's project()");
  return project[1];
}

// The same substitution the build applies to the embedded copy.
const SETTINGS = {
  WEBSITE_HOST: "site.test",
  API_HOST: "api.test",
  FONT_CSS_HOST: "fontcss.test",
  FONT_FILE_HOST: "fontfiles.test",
  VERSION: buildVersion(),
};
const PAGE_URL = "https://page.test/index.html";
const DUSK_URL = `https://${SETTINGS.API_HOST}/duskmere`;
const KESTRINE_URL = `https://${SETTINGS.API_HOST}/kestrine`;
const REMOTE_SCRIPT = `https://${SETTINGS.WEBSITE_HOST}/launcher/app.js?v=`;

const substitute = (text) => text.replace(/@([A-Z_]+)@/g, (m, name) => (name in SETTINGS ? SETTINGS[name] : m));
const readWeb = (name) => substitute(fs.readFileSync(path.join(WEB, name), "utf8"));

// Unhandled rejections of page promises reach the process; a browser shows nothing for them.
const unhandled = [];
process.on("unhandledRejection", (reason) => { unhandled.push(reason); });

class PageLoader extends ResourceLoader {
  constructor(options) {
    super();
    this.options = options;
    this.requested = [];
  }

  fetch(url) {
    this.requested.push(url);
    if (url.startsWith(REMOTE_SCRIPT) && this.options.remoteScript === "serve") {
      return Promise.resolve(Buffer.from(readWeb("app.js")));
    }
    if (url === new URL("app.js", PAGE_URL).href) return Promise.resolve(Buffer.from(readWeb("app.js")));
    // Style sheets add nothing jsdom would use.
    if (url === new URL("style.css", PAGE_URL).href) return Promise.resolve(Buffer.from(""));
    return Promise.reject(new Error("unreachable in tests: " + url));
  }
}

const raw = (status, text) => ({ __raw: true, status, text });
const netError = (message) => ({ __netError: true, message: message || "Load failed" });

function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

function makeBridge(window, options) {
  const calls = [];
  const listeners = [];
  const store = { config: options.config === undefined ? {} : JSON.parse(JSON.stringify(options.config)) };
  const handlers = new Map(Object.entries({
    get_config: () => store.config,
    set_config: (args) => { store.config = args.cfg; return null; },
    launcher_version: () => SETTINGS.VERSION,
    check_launcher_update: () => null,
  }));
  for (const [name, reply] of Object.entries(options.commands || {})) handlers.set(name, reply);

  // Values cross the bridge as JSON, in the page's own realm.
  const wire = (value) => (value === undefined ? null : window.JSON.parse(JSON.stringify(value)));

  function answer(name, args) {
    if (!handlers.has(name)) return Promise.reject("no reply configured for " + name);
    const handler = handlers.get(name);
    try {
      const value = typeof handler === "function" ? handler(args) : handler;
      return Promise.resolve(value).then(wire, (e) => Promise.reject(e));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function record(name, args) {
    const sent = args === undefined ? {} : JSON.parse(JSON.stringify(args));
    calls.push({ name, args: sent });
    return sent;
  }

  const api = {
    invoke(name, args) {
      const sent = record(String(name), args);
      return answer(String(name), sent);
    },
    async listen(event, handler) {
      record("listen", { event });
      const entry = { event: String(event), handler };
      listeners.push(entry);
      return () => {
        const at = listeners.indexOf(entry);
        if (at >= 0) listeners.splice(at, 1);
        record("unlisten", { event });
        return Promise.resolve(null);
      };
    },
    pickFolder: () => { record("pickFolder"); return answer("pickFolder", {}); },
    openUrl: (url) => { record("openUrl", { url: String(url) }); return answer("openUrl", { url: String(url) }); },
    minimizeWindow: () => { record("minimizeWindow"); return Promise.resolve(null); },
    toggleMaximizeWindow: () => { record("toggleMaximizeWindow"); return Promise.resolve(null); },
    closeWindow: () => { record("closeWindow"); return Promise.resolve(null); },
  };
  if (options.windowOps === false) {
    delete api.minimizeWindow;
    delete api.toggleMaximizeWindow;
    delete api.closeWindow;
  }

  const alerts = [];
  window.alert = (message) => { alerts.push(message === undefined ? "" : String(message)); };

  return {
    api,
    calls,
    alerts,
    store,
    reply(name, handler) { handlers.set(name, handler); },
    callsOf(name) { return calls.filter((c) => c.name === name).map((c) => c.args); },
    listenerCount(event) { return listeners.filter((l) => l.event === event).length; },
    emit(event, payload) {
      for (const l of listeners.slice()) if (l.event === event) l.handler({ event, payload: wire(payload), id: 1 });
    },
  };
}

function makeApi(window, options) {
  const requests = [];
  const routes = new Map(Object.entries(options.api || {}));

  function response(status, text) {
    return {
      status,
      ok: status >= 200 && status < 300,
      text: async () => text,
      json: async () => window.JSON.parse(text),
    };
  }

  async function fetch(url, init) {
    init = init || {};
    const body = init.body;
    let json = null;
    try { json = JSON.parse(body); } catch (_) { json = null; }
    const service = url === DUSK_URL ? "duskmere" : url === KESTRINE_URL ? "kestrine" : url;
    const key = `${service}/${json && json.request}`;
    requests.push({ url, method: init.method, headers: init.headers, body, json, key });
    if (!routes.has(key)) throw new window.TypeError("Load failed");
    const route = routes.get(key);
    let reply = typeof route === "function" ? await route(json) : route;
    reply = await reply;
    if (reply && reply.__netError) throw new window.TypeError(reply.message);
    if (reply && reply.__raw) return response(reply.status, reply.text);
    return response(200, JSON.stringify(reply));
  }

  return {
    fetch,
    requests,
    on(key, reply) { routes.set(key, reply); },
    bodies(key) { return requests.filter((r) => !key || r.key === key).map((r) => r.body); },
  };
}

async function openPage(options = {}) {
  const virtualConsole = new VirtualConsole();
  const errors = [];
  virtualConsole.on("jsdomError", (e) => {
    if (e.type === "unhandled exception" || e.type === "not implemented") errors.push(e);
  });
  const loader = new PageLoader(options);
  let bridge = null;
  let api = null;
  const dom = new JSDOM(readWeb("index.html"), {
    url: PAGE_URL,
    runScripts: "dangerously",
    resources: loader,
    pretendToBeVisual: true,
    virtualConsole,
    beforeParse(window) {
      api = makeApi(window, options);
      window.fetch = api.fetch;
      bridge = makeBridge(window, options);
      if (options.bridge !== false) window.nativeBridge = bridge.api;
    },
  });
  const { window } = dom;

  const page = {
    dom,
    window,
    document: window.document,
    bridge,
    api,
    errors,
    loader,
    $: (id) => window.document.getElementById(id),
    g: (name) => window.eval(name),
    text: (id) => window.document.getElementById(id).textContent,
    async settle(rounds = 30) {
      for (let i = 0; i < rounds; i++) await new Promise((r) => setTimeout(r, 0));
    },
    click(id) {
      const el = typeof id === "string" ? window.document.getElementById(id) : id;
      el.click();
    },
    type(id, value) {
      const el = window.document.getElementById(id);
      el.value = value;
      el.dispatchEvent(new window.Event("input", { bubbles: true }));
    },
    key(id, key) {
      const el = window.document.getElementById(id);
      el.dispatchEvent(new window.KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
    },
    close() { window.close(); },
  };

  // Wait for the script (remote or local copy) to have run, then for its boot.
  for (let i = 0; i < 200 && typeof window.rpc !== "function"; i++) await new Promise((r) => setTimeout(r, 1));
  if (typeof window.rpc !== "function") throw new Error("app.js did not load");
  if (options.settle !== false) await page.settle();
  return page;
}

// A kept sign-in that restores at boot onto a valid client folder: the main screen.
function signedIn(options = {}) {
  return Object.assign({}, options, {
    config: Object.assign({ client_dir: "/games/wow", remember_username: "aldren", kestrine_token: "tok" }, options.config),
    commands: Object.assign({
      validate_client: () => ({ valid: true, has_wow_exe: true, has_data_dir: true, realmlist_path: null, detected_realmlist: null }),
    }, options.commands),
    api: Object.assign({ "kestrine/checkToken": { success: true, username: "Aldren" } }, options.api),
  });
}

// Markup in a reply text: an element with a handler, then one that breaks out of an attribute.
const HOSTILE = `<img src=x onerror="window.__pwned=(window.__pwned||0)+1">` + `"'><img src=x onerror=window.__pwned=1>`;

// No element came from a reply: no handler ran, no image, no handler attribute but the markup's own.
function assertInert(page) {
  const { document, window } = page;
  assert.equal(window.__pwned, undefined, "a handler ran");
  assert.equal(document.querySelectorAll("img").length, 0, "an element appeared");
  for (const el of document.querySelectorAll("*")) {
    if (el.id === "remoteStyle") continue;
    for (const attr of el.attributes) assert.ok(!/^on/i.test(attr.name), `${el.tagName} carries ${attr.name}`);
  }
  assert.deepEqual(page.errors, []);
}

module.exports = {
  openPage, signedIn, raw, netError, deferred, unhandled, HOSTILE, assertInert,
  SETTINGS, DUSK_URL, KESTRINE_URL, REMOTE_SCRIPT,
};
