// The document itself, the loaders, the error handler, the missing bridge,
// the boot and the window buttons.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { JSDOM } = require("jsdom");
const { openPage, REMOTE_SCRIPT, SETTINGS } = require("./harness");

const markup = fs.readFileSync(path.join(__dirname, "..", "..", "web", "index.html"), "utf8");
const doc = new JSDOM(markup).window.document;

test("head in order: charset, title, font hints, font sheet, remote and local style", () => {
  assert.equal(doc.documentElement.lang, "en");
  const head = [...doc.head.children].map((e) => [e.tagName, e.getAttribute("charset") || e.getAttribute("rel") || e.textContent,
    e.getAttribute("href"), e.id || null, e.getAttribute("media"), e.getAttribute("crossorigin")]);
  assert.deepEqual(head, [
    ["META", "utf-8", null, null, null, null],
    ["TITLE", "Duskmere", null, null, null, null],
    ["LINK", "preconnect", "https://@FONT_CSS_HOST@", null, null, null],
    ["LINK", "preconnect", "https://@FONT_FILE_HOST@", null, null, "anonymous"],
    ["LINK", "stylesheet", "https://@FONT_CSS_HOST@/css2?family=Cinzel:wght@400;600;800&family=Cormorant+Garamond:ital,wght@0,400;0,600;1,400&family=Almendra+SC&display=swap", null, null, null],
    ["LINK", "stylesheet", "https://@WEBSITE_HOST@/launcher/style.css?v=20260502d", "remoteStyle", null, null],
    ["LINK", "stylesheet", "style.css", "localStyle", "not all", null],
  ]);
});

test("the page names no host but the build settings", () => {
  for (const name of ["index.html", "app.js", "style.css"]) {
    const text = fs.readFileSync(path.join(__dirname, "..", "..", "web", name), "utf8");
    const hosts = [...text.matchAll(/(?:https?:)?\/\/([^/"'\s)]+)/g)].map((m) => m[1]);
    assert.deepEqual(hosts.filter((h) => !/^@[A-Z_]+_HOST@$/.test(h)), [], name);
  }
});

test("body in order: curtain, main screen, wizard, modal, banner, the loader last", () => {
  const body = [...doc.body.children];
  assert.deepEqual(body.map((e) => e.id || e.tagName), ["curtain", "app", "installWizard", "settingsModal", "updateBanner", "SCRIPT"]);
  assert.deepEqual(body.slice(0, 4).map((e) => e.className), ["curtain", "app", "curtain", "modal"]);
  assert.deepEqual(body.slice(0, 5).map((e) => e.hidden), [false, false, true, true, false]);
  assert.equal(doc.getElementById("app").classList.contains("active"), false);
  assert.equal(doc.getElementById("updateBanner").classList.contains("show"), false);
  const app = doc.getElementById("app");
  assert.deepEqual([...app.children].map((e) => e.tagName + "." + e.className), ["HEADER.topbar", "MAIN.layout", "FOOTER.statusbar"]);
  const layout = app.querySelector("main.layout");
  assert.deepEqual([...layout.children].map((e) => e.className), ["left-col", "right-col"]);
  assert.deepEqual([...layout.querySelector(".left-col").children].map((e) => e.id || e.className), ["realmStatusGrid", "card tasks-card"]);
  assert.deepEqual([...layout.querySelector(".right-col").children].map((e) => e.className), ["card tabbed-card", "hero-row"]);
  assert.deepEqual([...app.querySelector("footer").children].map((e) => e.id), ["versionTag", "playStatus", "clientPathTag"]);
  const topbar = app.querySelector("header.topbar");
  assert.deepEqual([...topbar.children].map((e) => e.className), ["brand", "who", "window-ctrls"]);
  assert.deepEqual([...topbar.querySelector(".who").children].map((e) => e.id), ["whoName", "topbarCoins", "bugBtn", "settingsBtn", "logoutBtn"]);
  assert.deepEqual([...doc.querySelectorAll("[data-drag-region]")].map((e) => e.className), ["topbar", "brand"]);
  assert.deepEqual([...app.querySelector(".tabbed-card").querySelectorAll(".tab-pane")].map((e) => e.id), ["tabNews", "tabRoster", "tabTweaks"]);
});

// [id, text, extra attribute checks]
const ELEMENTS = [
  ["curtain", null, { class: "curtain" }],
  ["loginUser", "", { autocomplete: "username", autofocus: "" }],
  ["loginPass", "", { type: "password", autocomplete: "current-password" }],
  ["loginRemember", "", { type: "checkbox", checked: "" }],
  ["loginBtn", "Enter", { class: "primary" }],
  ["loginErr", "", { class: "err" }],
  ["whoName", "", {}],
  ["topbarCoins", "—", { title: "Shop coins on selected realm" }],
  ["bugBtn", "\u{1F41B}", { title: "Report a bug or browse the tracker", href: "#" }],
  ["settingsBtn", "\u2699", { title: "Settings", href: "#" }],
  ["logoutBtn", "\u27A4", { title: "Logout", href: "#" }],
  ["wctlMin", "▬", { title: "Minimize", class: "wctl" }],
  ["wctlMax", "▢", { title: "Maximize", class: "wctl" }],
  ["wctlClose", "✕", { title: "Close", class: "wctl wctl-close" }],
  ["realmStatusGrid", "", {}],
  ["tasksAccount", "Account: —", {}],
  ["tasksCap", "Weekly cap —/175", {}],
  ["tasksList", "Loading…", { class: "tasks-list empty" }],
  ["newsList", "The scribes are silent.", {}],
  ["rosterList", "Loading…", {}],
  ["statOnline", "—", {}],
  ["statChars", "—", {}],
  ["playBtn", "Play", { class: "play-square", disabled: "" }],
  ["versionTag", "v0.1.0", {}],
  ["playStatus", "Locating client…", {}],
  ["clientPathTag", "no client path set", {}],
  ["installDir", "", { placeholder: "C:\\Games\\Duskmere" }],
  ["installPickBtn", "Browse…", {}],
  ["installSize", "Fetching manifest…", {}],
  ["installStartBtn", "Begin Download", { disabled: "" }],
  ["installErr", "", {}],
  ["installFileLabel", "Preparing…", {}],
  ["installFileMeta", "\u00a0", {}],
  ["installOverallMeta", "\u00a0", {}],
  ["installFinishBtn", "Continue", {}],
  ["settingsClientDir", "", { placeholder: "C:\\Games\\Duskmere" }],
  ["pickClientDirBtn", "Browse…", {}],
  ["clientStatus", "\u00a0", {}],
  ["settingsRealmHost", "", { placeholder: "leave blank to use shipped default" }],
  ["repairBtn", "Repair client (verify & redownload mismatched files)", {}],
  ["repairStatus", "\u00a0", {}],
  ["settingsCloseBtn", "Close", {}],
  ["settingsSaveBtn", "Save", {}],
  ["updateMsg", "An update is available.", {}],
  ["updateInstallBtn", "Install & Restart", {}],
  ["updateLaterBtn", "Later", {}],
  ["tweaksStatus", "\u00a0", {}],
  ["tweaksApplyBtn", "Apply", {}],
];

test("elements: texts, tooltips, placeholders and states of the markup", () => {
  for (const [id, text, attrs] of ELEMENTS) {
    const el = doc.getElementById(id);
    assert.ok(el, id);
    if (text !== null) assert.equal(el.textContent, text, id);
    for (const [name, value] of Object.entries(attrs)) assert.equal(el.getAttribute(name), value, `${id} ${name}`);
  }
  const ids = [...doc.querySelectorAll("[id]")].map((e) => e.id);
  assert.equal(new Set(ids).size, ids.length, "ids are unique");
  assert.deepEqual([...doc.getElementById("tasksRealm").options].map((o) => [o.value, o.textContent, o.selected]),
    [["1", "Duskmere · real", true], ["2", "DU5KM3R3 · dev", false]]);
  assert.equal(doc.getElementById("installFileBar").style.width, "0%");
  assert.equal(doc.getElementById("installOverallBar").style.width, "0%");
  assert.equal(doc.querySelector(".login-frame .seal").textContent, "Duskmere");
  assert.equal(doc.querySelector(".login-frame .tagline").textContent, "Step through the veil.");
  assert.equal(doc.querySelector("label.check").textContent.trim(), "Stay logged in on this device");
  assert.deepEqual([...doc.querySelectorAll(".stat-pill .stat-label")].map((e) => e.textContent), ["Online", "Heroes"]);
  assert.equal(doc.querySelector(".tasks-card h2").textContent, "Daily & Weekly");
  assert.deepEqual(["installStep1", "installStep2", "installStep3"].map((id) => doc.getElementById(id).hidden), [false, true, true]);
});

test("labels, headings and fixed lines of the markup", () => {
  const labels = [
    ["loginUser", "Username"], ["loginPass", "Password"], ["installDir", "Install folder"],
    ["settingsClientDir", "Client folder"], ["settingsRealmHost", "Realmlist host (override)"],
  ];
  for (const [id, text] of labels) assert.equal(doc.querySelector(`label[for="${id}"]`)?.textContent, text, id);
  const texts = [
    [".topbar .brand", "Duskmere"],
    ["#installWizard .seal", "Welcome"],
    ["#installWizard .tagline", "Time to lay the foundation."],
    ["#installStep1 .install-text", "No game client found. Pick where you'd like to install Duskmere."],
    ["#installStep2 h3", "Overall"],
    ["#installStep3 h2", "Install complete"],
    ["#installStep3 .install-text", "The world is ready for you."],
    ["#settingsModal h2", "Settings"],
    ["#settingsModal p.hint", "Only set this if you need to override the realmlist. Blank = use whatever the client folder already has (normally the server's own realm host)."],
  ];
  for (const [selector, text] of texts) assert.equal(doc.querySelector(selector)?.textContent, text, selector);
  const fields = ["installStep1", "installStep2", "installStep3"].map((id) => [...doc.getElementById(id).querySelectorAll("[id]")].map((e) => e.id));
  assert.deepEqual(fields, [
    ["installDir", "installPickBtn", "installSize", "installStartBtn", "installErr"],
    ["installFileLabel", "installFileBar", "installFileMeta", "installOverallBar", "installOverallMeta"],
    ["installFinishBtn"],
  ]);
  assert.deepEqual([...doc.querySelectorAll("#settingsModal [id]")].map((e) => e.id), ["settingsClientDir", "pickClientDirBtn",
    "clientStatus", "settingsRealmHost", "repairBtn", "repairStatus", "settingsCloseBtn", "settingsSaveBtn"]);
});

test("tweak inputs: ids, labels, defaults and bounds", () => {
  const switches = [
    ["largeAddress", "Large Address Aware", true, "access >2 GB RAM (recommended)"],
    ["alwaysAutoLoot", "Always Auto-Loot", false, null],
    ["soundInBackground", "Sound In Background", true, null],
    ["cameraSkipFix", "Camera Skip Fix", true, "smoother first-person zoom"],
    ["crossFactionResurrect", "Cross-Faction Resurrect", false, null],
    ["vanillaFixes", "VanillaFixes (DLL inject)", false, "runtime — applied at launch"],
  ];
  const numbers = [
    ["fieldOfView", "Field of View", "50", "120", "110"],
    ["farClip", "Far Clip", "100", "20000", "10000"],
    ["frillDistance", "Frill / Doodad Range", "0", "1000", "300"],
    ["nameplateRange", "Nameplate Range", "0", "100", "41"],
    ["cameraDistance", "Camera Distance Max", "5", "200", "50"],
  ];
  const inputs = [...doc.querySelectorAll("#tabTweaks input")].map((i) => i.id);
  assert.deepEqual(inputs, [...switches, ...numbers].map((r) => "tw_" + r[0]));
  for (const [key, label, on, hint] of switches) {
    const input = doc.getElementById("tw_" + key);
    assert.equal(input.type, "checkbox");
    assert.equal(input.checked, on, key);
    const row = input.closest("label");
    assert.equal(row.querySelector(".tweak-name").textContent, label);
    assert.equal(row.querySelector(".tweak-hint")?.textContent ?? null, hint);
  }
  for (const [key, label, min, max, value] of numbers) {
    const input = doc.getElementById("tw_" + key);
    assert.deepEqual([input.type, input.min, input.max, input.step, input.value], ["number", min, max, "1", value], key);
    assert.equal(input.closest("label").querySelector(".tweak-name").textContent, label);
  }
});

test("loaders: the remote script with a fresh time stamp, the local copy when it fails", async () => {
  const before = Date.now();
  const page = await openPage();
  const scripts = page.loader.requested.filter((u) => u.includes("app.js"));
  assert.equal(scripts.length, 2);
  assert.ok(scripts[0].startsWith(REMOTE_SCRIPT));
  const stamp = Number(scripts[0].slice(REMOTE_SCRIPT.length));
  assert.ok(stamp >= before && stamp <= Date.now(), scripts[0]);
  assert.equal(scripts[1], "https://page.test/app.js");
  assert.equal(page.$("localStyle").media, "all", "the failed remote sheet turns the local one on");
  assert.equal(page.g("typeof refreshTasks"), "function");
  page.close();
});

test("every named page function and constant is a global of the page", async () => {
  const page = await openPage();
  const functions = ["rpc", "errMsg", "duskApi", "kestrineApi", "loadConfig", "saveConfig", "showApp", "showCurtain",
    "logout", "tryRestore", "login", "esc", "formatTime", "formatUptime", "className", "raceName", "refreshStatus",
    "refreshNews", "refreshRoster", "refreshTasks", "formatCopper", "refreshPlayState", "preflightUpdate", "openSettings",
    "closeSettings", "validateInModal", "loadTweaksUi", "wireTweakAutosave", "readTweaksUi", "tweaksToNative",
    "startInstallWizard", "runInstall", "checkLauncherUpdate", "formatBytes", "formatTimeRemaining"];
  for (const name of functions) assert.equal(page.g(`typeof ${name}`), "function", name);
  for (const name of ["TWEAK_KEYS", "TWEAK_NATIVE_KEY", "CLASS_NAMES", "CLASS_COLORS", "RACE_NAMES"]) {
    assert.equal(page.g(`typeof ${name}`), "object", name);
  }
  assert.equal(page.g("DUSK_API"), "https://api.test/duskmere");
  assert.equal(page.g("KESTRINE_API"), "https://api.test/kestrine");
  assert.deepEqual([page.g("token"), page.g("username")], [null, null]);
  page.close();
});

test("loaders: a remote script that loads is the only one", async () => {
  const page = await openPage({ remoteScript: "serve" });
  assert.deepEqual(page.loader.requested.filter((u) => u.includes("app.js")).length, 1);
  assert.equal(page.bridge.callsOf("get_config").length, 1, "the script ran once");
  page.close();
});

test("without the native bridge: the message stays, nothing is wired, no boot", async () => {
  const page = await openPage({ bridge: false, api: { "kestrine/login": { success: true, token: "T" } } });
  assert.equal(page.text("loginErr"), "Native bridge missing — launcher is broken.");
  assert.equal(page.errors.length, 1);
  assert.match(String(page.errors[0].detail || page.errors[0].message), /native bridge not available/);
  page.$("loginUser").value = "a";
  page.$("loginPass").value = "b";
  page.click("loginBtn");
  page.key("loginPass", "Enter");
  await page.settle();
  assert.equal(page.api.requests.length, 0);
  assert.equal(page.bridge.calls.length, 0);
  assert.equal(page.text("loginErr"), "Native bridge missing — launcher is broken.");
  assert.equal(page.text("versionTag"), "v0.1.0");
  assert.equal(page.$("curtain").hidden, false);
  page.close();
});

test("uncaught script errors show in the sign-in line; the page goes on", async () => {
  const page = await openPage();
  const W = page.window;
  // [what is thrown, the line]: only the thrown value's own message counts.
  const rows = [
    [() => new W.Error("kaboom"), "JS error: kaboom"],
    [() => new W.TypeError("bad type"), "JS error: bad type"],
    [() => "thrown text", "JS error: thrown text"],
    [() => new W.Error(""), "JS error: unknown"],
    [() => null, "JS error: unknown"],
    [() => undefined, "JS error: unknown"],
    [() => 42, "JS error: unknown"],
    [() => ({ message: 7 }), "JS error: unknown"],
    [() => ({}), "JS error: unknown"],
  ];
  for (const [value, line] of rows) {
    page.$("loginErr").textContent = "";
    W.setTimeout(() => { throw value(); }, 0);
    await page.settle();
    assert.equal(page.text("loginErr"), line, String(value));
  }
  // Events carrying only the engine's text, no thrown value.
  for (const init of [{}, { message: "Script error." }, { message: "Uncaught Error", error: new W.Error("") }]) {
    page.$("loginErr").textContent = "";
    W.dispatchEvent(new W.ErrorEvent("error", init));
    assert.equal(page.text("loginErr"), "JS error: unknown", JSON.stringify(init));
  }
  page.close();
});

test("boot: settings, then the version, then the restore", async () => {
  const rows = [
    [() => SETTINGS.VERSION, "v" + SETTINGS.VERSION],
    [() => Promise.reject("no version"), "v0.1.0"],
    [() => "", "v"],
    [() => 2, "v2"],
    [() => 0.5, "v0.5"],
    [() => null, "vnull"],
  ];
  for (const [version, tag] of rows) {
    const page = await openPage({ commands: { launcher_version: version } });
    assert.deepEqual(page.bridge.calls.slice(0, 2).map((c) => c.name), ["get_config", "launcher_version"]);
    assert.equal(page.text("versionTag"), tag);
    assert.equal(page.$("curtain").hidden, false);
    page.close();
  }
  // get_config failing still reaches the restore with an empty mirror.
  const page = await openPage({ commands: { get_config: () => Promise.reject("boom") } });
  assert.deepEqual(JSON.parse(JSON.stringify(page.g("cfg"))), {});
  assert.equal(page.document.activeElement, page.$("loginUser"));
  page.close();
});

test("window buttons call the bridge's window operations; without them they do nothing", async () => {
  const page = await openPage();
  for (const id of ["wctlMin", "wctlMax", "wctlClose"]) page.click(id);
  await page.settle();
  assert.deepEqual(page.bridge.calls.slice(-3).map((c) => c.name), ["minimizeWindow", "toggleMaximizeWindow", "closeWindow"]);
  assert.equal(page.$("wctlMax").textContent, "▢");
  assert.equal(page.$("wctlMax").title, "Maximize");
  page.close();

  const bare = await openPage({ windowOps: false });
  for (const id of ["wctlMin", "wctlMax", "wctlClose"]) bare.click(id);
  await bare.settle();
  assert.equal(bare.errors.length, 0);
  assert.deepEqual(bare.bridge.calls.map((c) => c.name), ["get_config", "launcher_version"]);
  bare.close();
});
