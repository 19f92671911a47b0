// Play: the client state, the pre-flight update of the server's own files, the
// launch, the VanillaFixes step and the 2000 ms re-enable of the button.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { netError, raw, unhandled } = require("./harness");
const { openMain, trace, manualClock, fakeClient, entry, DIR, VALID, ADDON, PATCH, MANIFEST } = require("./flows-support");


test.afterEach(() => assert.deepEqual(unhandled, []));

test("refreshPlayState: button, status line and path tag for each client state", async (t) => {
  const rows = [
    { dir: null, reply: VALID, disabled: true, status: "Pick the client folder in Settings.", tag: "no client path set", calls: 0 },
    { dir: "", reply: VALID, disabled: true, status: "Pick the client folder in Settings.", tag: "no client path set", calls: 0 },
    { dir: DIR, reply: VALID, disabled: false, status: "Ready.", tag: DIR, calls: 1 },
    { dir: DIR, reply: { ...VALID, valid: false, has_data_dir: false }, disabled: true, status: "Folder is missing Data/", tag: DIR, calls: 1 },
    { dir: DIR, reply: { ...VALID, valid: false, has_wow_exe: false }, disabled: true, status: "No WoW.exe in that folder.", tag: DIR, calls: 1 },
    { dir: DIR, reply: { ...VALID, valid: false, has_wow_exe: false, has_data_dir: false }, disabled: true, status: "No WoW.exe in that folder.", tag: DIR, calls: 1 },
    { dir: DIR, reply: () => Promise.reject("validate: Permission denied (os error 13)"), disabled: true, status: "validate: Permission denied (os error 13)", tag: DIR, calls: 1 },
  ];
  const page = await openMain();
  t.after(() => page.close());
  for (const row of rows) {
    page.g("cfg").client_dir = row.dir;
    page.bridge.reply("validate_client", row.reply);
    const before = page.bridge.callsOf("validate_client").length;
    await page.g("refreshPlayState")();
    await page.settle();
    const label = JSON.stringify(row.dir) + " " + row.status;
    assert.equal(page.$("playBtn").disabled, row.disabled, label);
    assert.equal(page.text("playStatus"), row.status, label);
    assert.equal(page.text("clientPathTag"), row.tag, label);
    assert.equal(page.bridge.callsOf("validate_client").length - before, row.calls, label);
    if (row.calls) assert.deepEqual(page.bridge.callsOf("validate_client").at(-1), { clientDir: DIR });
  }
});

test("pre-flight filter keeps the addon folder and the patch archive, in reply order and unchanged", async (t) => {
  const keep = [
    { path: "interface/addons/duskmere/a.lua", size: 1, url: "https://files.test/a", sha256: "aa" },
    { path: "INTERFACE/ADDONS/DUSKMERE/Deep/b.xml", size: 2, url: "https://files.test/b", sha256: "", extra: "kept" },
    { path: "DATA/PATCH-D.MPQ", size: 3, url: "https://files.test/c", sha256: "cc" },
    { path: "Interface/AddOns/Duskmere/", size: 0, url: "https://files.test/d", sha256: "" },
  ];
  const drop = [
    { path: "Interface/AddOns/Duskmere", size: 1, url: "u", sha256: "" },
    { path: "Interface/AddOns/DuskmereExtra/x.lua", size: 1, url: "u", sha256: "" },
    { path: "Data/patch-D.mpq.bak", size: 1, url: "u", sha256: "" },
    { path: "Data/patch-E.mpq", size: 1, url: "u", sha256: "" },
    { path: "/interface/addons/duskmere/a.lua", size: 1, url: "u", sha256: "" },
    { path: "x/interface/addons/duskmere/a.lua", size: 1, url: "u", sha256: "" },
    { size: 1, url: "u", sha256: "" },
    { path: null, size: 1, url: "u" },
    null,
    "data/patch-d.mpq",
  ];
  const entries = [drop[0], keep[0], drop[1], keep[1], drop[2], drop[3], keep[2], drop[4], drop[5], drop[6], drop[7], drop[8], drop[9], keep[3]];
  const page = await openMain({
    api: { "duskmere/clientManifest": { ...MANIFEST, entries } },
    commands: { repair_client: { scanned: 4, repaired: 0, bytes_downloaded: 0, missing_or_bad: [] }, launch_wow: null },
  });
  t.after(() => page.close());
  page.click("playBtn");
  await page.settle();
  assert.deepEqual(page.bridge.callsOf("repair_client"), [{ clientDir: DIR, entries: keep }]);
  assert.deepEqual(page.api.requests.filter((r) => r.key === "duskmere/clientManifest").map((r) => r.body),
    ['{"request":"clientManifest","token":"kept-token"}']);
});

// Each row is one Play run from "Ready.": the manifest reply, what repair_client and
// launch_wow answer, and every text the status line shows, in order.
const RUNS = [
  {
    name: "nothing to fetch",
    repair: { scanned: 2, repaired: 0, bytes_downloaded: 0, missing_or_bad: [] },
    texts: ["Checking for updates…", "Up to date.", "Launching…", "Launched. May the Light watch over you."],
  },
  {
    name: "one file fetched",
    events: [{ phase: "scan", index: 1, total: 2, file_path: ADDON, bad_count: 0 }, { phase: "fix", index: 1, total: 1, file_path: PATCH, bad_count: 1 }],
    repair: { scanned: 2, repaired: 1, bytes_downloaded: 1048576, missing_or_bad: [PATCH] },
    texts: ["Checking for updates…", "Verifying 1/2…", "Updating 1/1 — " + PATCH, "Updated 1 file (1.0 MB).", "Launching…", "Launched. May the Light watch over you."],
  },
  {
    name: "two files fetched",
    events: [{ phase: "scan", index: 2, total: 2, file_path: PATCH, bad_count: 2 }, { phase: "fix", index: 1, total: 2, file_path: ADDON, bad_count: 2 }, { phase: "fix", index: 2, total: 2, file_path: PATCH, bad_count: 2 }],
    repair: { scanned: 2, repaired: 2, bytes_downloaded: 1572864, missing_or_bad: [ADDON, PATCH] },
    texts: ["Checking for updates…", "Verifying 2/2…", "Updating 1/2 — " + ADDON, "Updating 2/2 — " + PATCH, "Updated 2 files (1.5 MB).", "Launching…", "Launched. May the Light watch over you."],
  },
  {
    name: "a few bytes round to 0.0 MB",
    repair: { scanned: 2, repaired: 3, bytes_downloaded: 12, missing_or_bad: [] },
    texts: ["Checking for updates…", "Updated 3 files (0.0 MB).", "Launching…", "Launched. May the Light watch over you."],
  },
  {
    name: "repair fails, the launch goes on",
    repair: () => Promise.reject("download Data/patch-D.mpq: HTTP 404 Not Found"),
    texts: ["Checking for updates…", "Update check failed: download Data/patch-D.mpq: HTTP 404 Not Found", "Launching…", "Launched. May the Light watch over you."],
  },
  {
    name: "manifest unreachable: no repair, no message",
    manifest: netError("Load failed"),
    repairCalls: 0,
    texts: ["Checking for updates…", "Ready.", "Launching…", "Launched. May the Light watch over you."],
  },
  {
    name: "manifest reply is not JSON",
    manifest: raw(502, "<html><body>Bad Gateway</body></html>"),
    repairCalls: 0,
    texts: ["Checking for updates…", "Ready.", "Launching…", "Launched. May the Light watch over you."],
  },
  {
    name: "manifest refused",
    manifest: { error: "maintenance" },
    repairCalls: 0,
    texts: ["Checking for updates…", "Ready.", "Launching…", "Launched. May the Light watch over you."],
  },
  {
    name: "manifest without an entries list",
    manifest: { version: "1", entries: 7 },
    repairCalls: 0,
    texts: ["Checking for updates…", "Ready.", "Launching…", "Launched. May the Light watch over you."],
  },
  {
    name: "manifest with nothing of the server's own",
    manifest: { ...MANIFEST, entries: [entry("WoW.exe"), entry("Data/patch-E.mpq")] },
    repairCalls: 0,
    texts: ["Checking for updates…", "Ready.", "Launching…", "Launched. May the Light watch over you."],
  },
  {
    name: "launch fails: no VanillaFixes step",
    tweaks: { vanillaFixes: true },
    repair: { scanned: 2, repaired: 0, bytes_downloaded: 0, missing_or_bad: [] },
    launch: () => Promise.reject("wine not installed"),
    injectCalls: 0,
    texts: ["Checking for updates…", "Up to date.", "Launching…", "Failed: wine not installed"],
  },
  {
    name: "VanillaFixes on, rejected on Linux",
    tweaks: { vanillaFixes: true },
    repair: { scanned: 2, repaired: 0, bytes_downloaded: 0, missing_or_bad: [] },
    inject: () => Promise.reject("VanillaFixes injection is Windows-only"),
    injectCalls: 1,
    texts: ["Checking for updates…", "Up to date.", "Launching…", "Launched. May the Light watch over you.", "Launched (VanillaFixes inject failed: VanillaFixes injection is Windows-only)"],
  },
  {
    name: "VanillaFixes on and injected",
    tweaks: { vanillaFixes: true },
    repair: { scanned: 2, repaired: 0, bytes_downloaded: 0, missing_or_bad: [] },
    inject: null,
    injectCalls: 1,
    texts: ["Checking for updates…", "Up to date.", "Launching…", "Launched. May the Light watch over you.", "Launched + VanillaFixes injected."],
  },
  {
    name: "VanillaFixes saved as a text is not on",
    tweaks: { vanillaFixes: "true" },
    repair: { scanned: 2, repaired: 0, bytes_downloaded: 0, missing_or_bad: [] },
    injectCalls: 0,
    texts: ["Checking for updates…", "Up to date.", "Launching…", "Launched. May the Light watch over you."],
  },
];

for (const run of RUNS) {
  test("Play run: " + run.name, async (t) => {
    const page = await openMain({
      config: run.tweaks ? { tweaks: run.tweaks } : {},
      api: { "duskmere/clientManifest": run.manifest || MANIFEST },
      commands: {
        launch_wow: run.launch === undefined ? null : run.launch,
        inject_vanilla_fixes: run.inject === undefined ? null : run.inject,
      },
    });
    t.after(() => page.close());
    page.bridge.reply("repair_client", (args) => {
      for (const e of run.events || []) page.bridge.emit("repair_progress", e);
      return typeof run.repair === "function" ? run.repair(args) : run.repair;
    });
    assert.equal(page.text("playStatus"), "Ready.");
    const clock = manualClock(page);
    const line = trace(page, "playStatus");
    page.click("playBtn");
    assert.equal(page.$("playBtn").disabled, true);
    await page.settle();
    assert.deepEqual(line.take(), run.texts);
    assert.equal(page.bridge.callsOf("repair_client").length, run.repairCalls ?? 1);
    assert.equal(page.bridge.listenerCount("repair_progress"), 0, "subscription ended");
    assert.deepEqual(page.bridge.callsOf("launch_wow"), [{ clientDir: DIR, realmlistHost: "" }]);
    assert.deepEqual(page.bridge.callsOf("inject_vanilla_fixes"), Array(run.injectCalls || 0).fill({ clientDir: DIR }));
    // Back 2000 ms after the run, not before.
    assert.deepEqual(clock.pending(), [2000]);
    assert.equal(page.$("playBtn").disabled, true);
    clock.advance(1999);
    assert.equal(page.$("playBtn").disabled, true);
    clock.advance(1);
    assert.equal(page.$("playBtn").disabled, false);
    assert.deepEqual(page.errors, []);
  });
}

test("Play sends the realm-list override trimmed, or an empty text when there is none", async (t) => {
  const rows = [["  logon.example.org  ", "logon.example.org"], ["   ", ""], [null, ""], [undefined, ""], ["", ""]];
  const page = await openMain({ api: { "duskmere/clientManifest": { entries: [] } }, commands: { launch_wow: null } });
  t.after(() => page.close());
  const clock = manualClock(page);
  for (const [host] of rows) {
    const cfg = page.g("cfg");
    if (host === undefined) delete cfg.realmlist_host; else cfg.realmlist_host = host;
    page.click("playBtn");
    await page.settle();
    clock.advance(2000);
  }
  assert.deepEqual(page.bridge.callsOf("launch_wow").map((a) => a.realmlistHost), rows.map((r) => r[1]));
});

test("Play with no client folder does nothing", async (t) => {
  const page = await openMain({ commands: { launch_wow: null } });
  t.after(() => page.close());
  page.g("cfg").client_dir = null;
  page.$("playBtn").disabled = false;
  page.click("playBtn");
  await page.settle();
  assert.equal(page.$("playBtn").disabled, false);
  assert.equal(page.api.requests.filter((r) => r.key === "duskmere/clientManifest").length, 0);
  assert.deepEqual(page.bridge.callsOf("launch_wow"), []);
});

test("a manifest refusal with an authentication text signs out while the launch goes on", async (t) => {
  const page = await openMain({ api: { "duskmere/clientManifest": { error: "Invalid SESSION" } }, commands: { launch_wow: null } });
  t.after(() => page.close());
  page.click("playBtn");
  await page.settle();
  assert.equal(page.bridge.callsOf("launch_wow").length, 1);
  assert.equal(page.text("playStatus"), "Launched. May the Light watch over you.");
  assert.equal(page.$("curtain").hidden, false);
  assert.equal(page.bridge.store.config.kestrine_token, null);
});

test("a bridge that cannot subscribe fails the run", async (t) => {
  const page = await openMain({ api: { "duskmere/clientManifest": MANIFEST }, commands: { launch_wow: null } });
  t.after(() => page.close());
  const clock = manualClock(page);
  page.bridge.api.listen = () => Promise.reject(new page.window.Error("listen refused"));
  page.click("playBtn");
  await page.settle();
  assert.equal(page.text("playStatus"), "Failed: listen refused");
  assert.deepEqual(page.bridge.callsOf("repair_client"), []);
  assert.deepEqual(page.bridge.callsOf("launch_wow"), []);
  clock.advance(2000);
  assert.equal(page.$("playBtn").disabled, false);
});

test("preflightUpdate resolves true and leaves the line as it found it when there is nothing to do", async (t) => {
  const page = await openMain({ api: { "duskmere/clientManifest": { entries: [] } } });
  t.after(() => page.close());
  const line = page.document.createElement("div");
  line.textContent = "before";
  const result = await page.g("preflightUpdate")(line);
  assert.equal(result, true);
  assert.equal(line.textContent, "before");
});

test("two Play runs never repair at once: the second waits, then finds nothing to fetch", async (t) => {
  const page = await openMain({ api: { "duskmere/clientManifest": MANIFEST }, commands: { launch_wow: null } });
  t.after(() => page.close());
  const client = fakeClient(page, [ADDON, PATCH]);
  const gate = client.hold();
  manualClock(page);
  const line = trace(page, "playStatus");
  page.click("playBtn");
  await page.settle();
  // The settings Save runs refreshPlayState, which enables Play in the middle of the run.
  await page.g("refreshPlayState")();
  assert.equal(page.$("playBtn").disabled, false);
  page.click("playBtn");
  await page.settle();
  assert.equal(page.bridge.callsOf("repair_client").length, 1, "second run waits for the first");
  assert.equal(page.bridge.listenerCount("repair_progress"), 1, "only the running repair listens");
  gate.resolve();
  await page.settle();
  assert.deepEqual(client.runs, [[ADDON, PATCH], []]);
  assert.equal(page.bridge.callsOf("launch_wow").length, 2);
  const texts = line.take();
  assert.ok(texts.includes("Updated 2 files (2.0 MB)."), texts.join(" | "));
  assert.ok(texts.includes("Up to date."), texts.join(" | "));
  assert.equal(texts.at(-1), "Launched. May the Light watch over you.");
});
