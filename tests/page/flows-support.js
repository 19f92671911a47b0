// Shared set-up of the Play, settings, tweaks and wizard tests: a signed-in main
// screen, a trace of the texts a line shows, a manual clock and a client folder
// whose bad files a repair fetches once.
"use strict";

const { openPage, signedIn, deferred } = require("./harness");

const DIR = "/games/wow";
const VALID = { valid: true, has_wow_exe: true, has_data_dir: true, realmlist_path: DIR + "/realmlist.wtf", detected_realmlist: "set realmlist logon.test" };

// harness.js's restored sign-in with a valid client folder, every dashboard fill
// answered empty: showApp opens the main screen.
async function openMain(options = {}) {
  const page = await openPage(signedIn({
    ...options,
    config: { client_dir: DIR, kestrine_token: "kept-token", ...(options.config || {}) },
    commands: { validate_client: VALID, ...(options.commands || {}) },
    api: {
      "kestrine/checkToken": { success: true, username: "Thrall" },
      "duskmere/status": { playersOnline: 1, totalCharacters: 2, realms: [] },
      "duskmere/news": { items: [] },
      "duskmere/roster": { characters: [] },
      "duskmere/myAccounts": { accounts: [] },
      ...(options.api || {}),
    },
  }));
  if (!page.$("app").classList.contains("active") && options.expectMain !== false) {
    throw new Error("main screen did not open");
  }
  return page;
}

// Every text written into the element, in order (textContent replaces the text node).
function trace(page, id) {
  const texts = [];
  const el = page.$(id);
  const observer = new page.window.MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) texts.push(n.textContent);
  });
  observer.observe(el, { childList: true });
  return {
    texts,
    take() {
      for (const r of observer.takeRecords()) for (const n of r.addedNodes) texts.push(n.textContent);
      return texts.slice();
    },
  };
}

// Replaces the page's timers and Date.now with a clock that moves only when told.
function manualClock(page, start = 1_000_000) {
  const w = page.window;
  let now = start;
  let seq = 0;
  const timers = [];
  w.Date.now = () => now;
  w.setTimeout = (fn, delay = 0) => { const id = ++seq; timers.push({ id, fn, at: now + Number(delay) }); return id; };
  w.clearTimeout = (id) => { const i = timers.findIndex((t) => t.id === id); if (i >= 0) timers.splice(i, 1); };
  return {
    get now() { return now; },
    pending: () => timers.map((t) => t.at - now),
    advance(ms) {
      now += ms;
      for (;;) {
        timers.sort((a, b) => a.at - b.at);
        if (!timers.length || timers[0].at > now) break;
        timers.shift().fn();
      }
    },
  };
}

// A client folder for repair_client: the named files are bad until one run
// fetches them; every run reports a scan and a fix event per fetched file.
function fakeClient(page, bad, { bytesPerFile = 1048576 } = {}) {
  const broken = new Set(bad);
  const runs = [];
  const gates = [];
  page.bridge.reply("repair_client", async (args) => {
    const gate = gates.shift();
    if (gate) await gate.promise;
    const entries = args.entries;
    const fix = entries.filter((e) => broken.has(e.path));
    page.bridge.emit("repair_progress", { phase: "scan", index: entries.length, total: entries.length, file_path: entries[entries.length - 1].path, bad_count: fix.length });
    fix.forEach((e, i) => {
      broken.delete(e.path);
      page.bridge.emit("repair_progress", { phase: "fix", index: i + 1, total: fix.length, file_path: e.path, bad_count: fix.length });
    });
    runs.push(fix.map((e) => e.path));
    return { scanned: entries.length, repaired: fix.length, bytes_downloaded: fix.length * bytesPerFile, missing_or_bad: fix.map((e) => e.path) };
  });
  return {
    runs,
    broken,
    // The next run waits until the returned gate is opened.
    hold() { const d = deferred(); gates.push(d); return d; },
  };
}

const entry = (path, size = 10) => ({ path, size, url: "https://files.test/" + path, sha256: "" });

// A manifest with one file the pre-flight skips and the two kinds it takes.
const ADDON = "Interface/AddOns/Duskmere/Duskmere.toc";
const PATCH = "Data/patch-D.mpq";
const MANIFEST = { version: "1.2", fileCount: 3, totalSize: 30, entries: [entry("WoW.exe"), entry(ADDON), entry(PATCH)] };

module.exports = { openMain, trace, manualClock, fakeClient, entry, DIR, VALID, ADDON, PATCH, MANIFEST };
