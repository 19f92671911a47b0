// The settings modal: folder verdicts, Browse, Save and Close, the Repair with its
// texts, the bug link, and the repair guard shared with Play's pre-flight.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { deferred, netError, unhandled } = require("./harness");
const { openMain, trace, manualClock, fakeClient, DIR, VALID, ADDON, PATCH, MANIFEST } = require("./flows-support");

const NBSP = "\u00a0";
const RED = "rgb(238, 136, 136)";
const MOSS = "var(--moss)";

test.afterEach(() => assert.deepEqual(unhandled, []));

const color = (page, id) => page.$(id).style.color;

test("the gear link opens the modal with the saved values and checks the saved folder", async (t) => {
  const page = await openMain({ config: { realmlist_host: "logon.test" } });
  t.after(() => page.close());
  const before = page.bridge.callsOf("validate_client").length;
  const gear = new page.window.MouseEvent("click", { bubbles: true, cancelable: true });
  page.$("settingsBtn").dispatchEvent(gear);
  assert.equal(gear.defaultPrevented, true);
  assert.equal(page.$("settingsModal").hidden, false);
  assert.equal(page.$("settingsClientDir").value, DIR);
  assert.equal(page.$("settingsRealmHost").value, "logon.test");
  await page.settle();
  assert.deepEqual(page.bridge.callsOf("validate_client").slice(before), [{ clientDir: DIR }]);
  assert.equal(page.text("clientStatus"), "Looks good. Detected: set realmlist logon.test");
  assert.equal(color(page, "clientStatus"), MOSS);
  assert.equal(page.window.location.hash, "");
});

test("opening with no saved folder: empty fields, blank verdict, no check", async (t) => {
  const page = await openMain();
  t.after(() => page.close());
  const cfg = page.g("cfg");
  cfg.client_dir = null;
  cfg.realmlist_host = null;
  page.$("clientStatus").textContent = "old verdict";
  page.$("repairStatus").textContent = "last repair text";
  const before = page.bridge.callsOf("validate_client").length;
  page.g("openSettings")();
  await page.settle();
  assert.equal(page.$("settingsClientDir").value, "");
  assert.equal(page.$("settingsRealmHost").value, "");
  assert.equal(page.text("clientStatus"), NBSP);
  assert.equal(page.text("repairStatus"), "last repair text", "the repair line keeps the last repair's text");
  assert.equal(page.bridge.callsOf("validate_client").length, before);
});

test("validateInModal: the verdict and its colour for each folder state", async (t) => {
  const rows = [
    [VALID, "Looks good. Detected: set realmlist logon.test", MOSS],
    [{ ...VALID, detected_realmlist: null }, "Looks good. Detected: no realmlist set", MOSS],
    [{ ...VALID, detected_realmlist: "" }, "Looks good. Detected: no realmlist set", MOSS],
    [{ ...VALID, valid: false, has_wow_exe: false, has_data_dir: false }, "Missing: WoW.exe Data/", RED],
    [{ ...VALID, valid: false, has_wow_exe: false }, "Missing: WoW.exe ", RED],
    [{ ...VALID, valid: false, has_data_dir: false }, "Missing: Data/", RED],
    [() => Promise.reject("read dir: No such file or directory (os error 2)"), "read dir: No such file or directory (os error 2)", RED],
  ];
  const page = await openMain();
  t.after(() => page.close());
  for (const [reply, text, colour] of rows) {
    page.bridge.reply("validate_client", reply);
    await page.g("validateInModal")("/some/folder");
    assert.equal(page.text("clientStatus"), text);
    assert.equal(color(page, "clientStatus"), colour, text);
    assert.deepEqual(page.bridge.callsOf("validate_client").at(-1), { clientDir: "/some/folder" });
  }
});

test("every edit of the folder field checks its trimmed text; emptying it blanks the line and keeps the colour", async (t) => {
  const page = await openMain();
  t.after(() => page.close());
  page.g("openSettings")();
  await page.settle();
  page.bridge.reply("validate_client", { ...VALID, valid: false, has_wow_exe: false });
  page.type("settingsClientDir", "  /other/client  ");
  await page.settle();
  assert.deepEqual(page.bridge.callsOf("validate_client").at(-1), { clientDir: "/other/client" });
  assert.equal(page.text("clientStatus"), "Missing: WoW.exe ");
  const calls = page.bridge.callsOf("validate_client").length;
  page.type("settingsClientDir", "   ");
  await page.settle();
  assert.equal(page.bridge.callsOf("validate_client").length, calls);
  assert.equal(page.text("clientStatus"), NBSP);
  assert.equal(color(page, "clientStatus"), RED);
});

test("the newest check's verdict stays when answers come out of order", async (t) => {
  const page = await openMain();
  t.after(() => page.close());
  const slow = deferred();
  page.bridge.reply("validate_client", (args) => (args.clientDir === "/slow" ? slow.promise : VALID));
  page.type("settingsClientDir", "/slow");
  page.type("settingsClientDir", "/fast");
  await page.settle();
  slow.resolve({ ...VALID, valid: false, has_wow_exe: false, has_data_dir: false });
  await page.settle();
  assert.equal(page.text("clientStatus"), "Looks good. Detected: set realmlist logon.test");
});

test("a check still running when the modal closes leaves the next opening's line blank", async (t) => {
  const page = await openMain();
  t.after(() => page.close());
  const slow = deferred();
  page.bridge.reply("validate_client", () => slow.promise);
  page.g("openSettings")();
  page.type("settingsClientDir", "/typed");
  page.g("closeSettings")();
  page.g("cfg").client_dir = null;
  page.g("openSettings")();
  slow.resolve(VALID);
  await page.settle();
  assert.equal(page.text("clientStatus"), NBSP);
});

test("Browse puts a chosen folder into the field and checks it; a cancelled or failed picker changes nothing", async (t) => {
  const rows = [
    ["/picked/Client Dir ", "/picked/Client Dir ", 1],
    [null, "typed", 0],
    [() => Promise.reject("dialog failed"), "typed", 0],
  ];
  const page = await openMain();
  t.after(() => page.close());
  for (const [reply, field, checks] of rows) {
    page.$("settingsClientDir").value = "typed";
    page.$("clientStatus").textContent = "untouched";
    page.bridge.reply("pickFolder", reply);
    const before = page.bridge.callsOf("validate_client").length;
    page.click("pickClientDirBtn");
    await page.settle();
    assert.equal(page.$("settingsClientDir").value, field);
    assert.equal(page.bridge.callsOf("validate_client").length - before, checks);
    if (checks) {
      assert.deepEqual(page.bridge.callsOf("validate_client").at(-1), { clientDir: field });
      assert.equal(page.text("clientStatus"), "Looks good. Detected: set realmlist logon.test");
    } else {
      assert.equal(page.text("clientStatus"), "untouched");
    }
  }
});

test("Save stores both fields trimmed, or null when blank, closes and refreshes Play", async (t) => {
  const rows = [
    ["  /new/client  ", "  logon.example  ", "/new/client", "logon.example", "Ready."],
    ["", "   ", null, null, "Pick the client folder in Settings."],
    ["/not/a/client", "", "/not/a/client", null, "No WoW.exe in that folder."],
  ];
  const page = await openMain();
  t.after(() => page.close());
  page.bridge.reply("validate_client", (a) => (a.clientDir === "/not/a/client" ? { ...VALID, valid: false, has_wow_exe: false } : VALID));
  for (const [dirField, hostField, dir, host, status] of rows) {
    page.g("openSettings")();
    page.$("settingsClientDir").value = dirField;
    page.$("settingsRealmHost").value = hostField;
    page.click("settingsSaveBtn");
    await page.settle();
    assert.equal(page.bridge.store.config.client_dir, dir);
    assert.equal(page.bridge.store.config.realmlist_host, host);
    assert.equal(page.bridge.store.config.kestrine_token, "kept-token", "the rest of the record is written back");
    assert.equal(page.$("settingsModal").hidden, true);
    assert.equal(page.text("playStatus"), status);
  }
});

test("a failed settings write leaves the modal open, shows nothing, and the mirror keeps the new values", async (t) => {
  const page = await openMain();
  t.after(() => page.close());
  page.g("openSettings")();
  await page.settle();
  page.bridge.reply("set_config", () => Promise.reject("write config: Read-only file system (os error 30)"));
  page.$("settingsClientDir").value = "/elsewhere";
  page.click("settingsSaveBtn");
  await page.settle();
  assert.equal(page.$("settingsModal").hidden, false);
  assert.equal(page.text("playStatus"), "Ready.");
  assert.equal(page.g("cfg").client_dir, "/elsewhere");
  assert.equal(page.bridge.store.config.client_dir, DIR);
});

test("Close drops the edits; the next opening shows the saved values", async (t) => {
  const page = await openMain();
  t.after(() => page.close());
  page.g("openSettings")();
  page.$("settingsClientDir").value = "/edited";
  page.$("settingsRealmHost").value = "edited.host";
  const writes = page.bridge.callsOf("set_config").length;
  page.click("settingsCloseBtn");
  assert.equal(page.$("settingsModal").hidden, true);
  assert.equal(page.bridge.callsOf("set_config").length, writes);
  page.g("openSettings")();
  assert.equal(page.$("settingsClientDir").value, DIR);
  assert.equal(page.$("settingsRealmHost").value, "");
  await page.settle();
});

test("Repair: every text, colour and request for each outcome", async (t) => {
  const progress = [
    { phase: "scan", index: 1, total: 3, file_path: "WoW.exe", bad_count: 0 },
    { phase: "scan", index: 3, total: 3, file_path: PATCH, bad_count: 2 },
    { phase: "fix", index: 1, total: 2, file_path: ADDON, bad_count: 2 },
  ];
  const rows = [
    {
      name: "all intact",
      repair: { scanned: 3, repaired: 0, bytes_downloaded: 0, missing_or_bad: [] },
      texts: ["Fetching manifest…", "Scanning 1/3 — 0 bad so far", "Scanning 3/3 — 2 bad so far", "Repairing 1/2 — " + ADDON, "All 3 files match — nothing to repair."],
      colour: MOSS,
    },
    {
      name: "two repaired",
      repair: { scanned: 3, repaired: 2, bytes_downloaded: 3 * 1048576 + 104858, missing_or_bad: [ADDON, PATCH] },
      texts: ["Fetching manifest…", "Scanning 1/3 — 0 bad so far", "Scanning 3/3 — 2 bad so far", "Repairing 1/2 — " + ADDON, "Repaired 2/3 (3.1 MB)."],
      colour: MOSS,
    },
    {
      name: "repair fails",
      repair: () => Promise.reject("write Data/patch-D.mpq: No space left on device (os error 28)"),
      texts: ["Fetching manifest…", "Scanning 1/3 — 0 bad so far", "Scanning 3/3 — 2 bad so far", "Repairing 1/2 — " + ADDON, "Repair failed: write Data/patch-D.mpq: No space left on device (os error 28)"],
      colour: RED,
    },
    {
      name: "manifest refused",
      manifest: { error: "manifest unavailable" },
      texts: ["Fetching manifest…", "Manifest failed: manifest unavailable"],
      colour: RED,
      repairs: 0,
    },
    {
      name: "manifest unreachable",
      manifest: netError("Load failed"),
      texts: ["Fetching manifest…", "Manifest failed: Load failed"],
      colour: RED,
      repairs: 0,
    },
  ];
  for (const row of rows) {
    const page = await openMain({ api: { "duskmere/clientManifest": row.manifest || MANIFEST } });
    page.bridge.reply("repair_client", (args) => {
      assert.equal(page.$("repairBtn").disabled, true, "disabled while it runs");
      for (const p of progress) page.bridge.emit("repair_progress", p);
      return typeof row.repair === "function" ? row.repair(args) : row.repair;
    });
    page.$("repairStatus").style.color = "rgb(1, 2, 3)";
    const line = trace(page, "repairStatus");
    page.click("repairBtn");
    assert.equal(page.$("repairBtn").disabled, true, row.name);
    assert.equal(color(page, "repairStatus"), "", "colour reset: " + row.name);
    await page.settle();
    assert.deepEqual(line.take(), row.texts, row.name);
    assert.equal(color(page, "repairStatus"), row.colour, row.name);
    assert.equal(page.$("repairBtn").disabled, false, row.name);
    assert.equal(page.bridge.listenerCount("repair_progress"), 0, row.name);
    const repairs = page.bridge.callsOf("repair_client");
    if (row.repairs === 0) assert.deepEqual(repairs, [], row.name);
    else assert.deepEqual(repairs, [{ clientDir: DIR, entries: MANIFEST.entries }], "all entries, unfiltered: " + row.name);
    page.close();
  }
});

test("Repair uses the saved folder, not the field; with none saved it asks nothing", async (t) => {
  const page = await openMain({ api: { "duskmere/clientManifest": MANIFEST }, commands: { repair_client: { scanned: 3, repaired: 0, bytes_downloaded: 0, missing_or_bad: [] } } });
  t.after(() => page.close());
  page.g("openSettings")();
  page.$("settingsClientDir").value = "/typed/but/not/saved";
  page.click("repairBtn");
  await page.settle();
  assert.deepEqual(page.bridge.callsOf("repair_client").map((a) => a.clientDir), [DIR]);
  page.g("cfg").client_dir = null;
  const requests = page.api.requests.length;
  page.click("repairBtn");
  await page.settle();
  assert.equal(page.text("repairStatus"), "Set a client folder first.");
  assert.equal(color(page, "repairStatus"), RED);
  assert.equal(page.api.requests.length, requests);
  assert.equal(page.bridge.callsOf("repair_client").length, 1);
});

test("a repair runs on behind a closed modal and its line shows the latest text", async (t) => {
  const page = await openMain({ api: { "duskmere/clientManifest": MANIFEST } });
  t.after(() => page.close());
  const client = fakeClient(page, [PATCH]);
  const gate = client.hold();
  page.g("openSettings")();
  page.click("repairBtn");
  await page.settle();
  page.click("settingsCloseBtn");
  gate.resolve();
  await page.settle();
  page.g("openSettings")();
  assert.equal(page.text("repairStatus"), "Repaired 1/3 (1.0 MB).");
  await page.settle();
});

test("the bug link opens the tracker in the browser, and the window goes there when that fails", async (t) => {
  const page = await openMain();
  t.after(() => page.close());
  page.bridge.reply("openUrl", null);
  const click = new page.window.MouseEvent("click", { bubbles: true, cancelable: true });
  page.$("bugBtn").dispatchEvent(click);
  await page.settle();
  assert.equal(click.defaultPrevented, true);
  assert.deepEqual(page.bridge.callsOf("openUrl"), [{ url: "https://site.test/#bugs" }]);
  assert.deepEqual(page.errors, []);

  page.bridge.reply("openUrl", () => Promise.reject("not allowed"));
  page.click("bugBtn");
  await page.settle();
  // jsdom does not leave the page; it reports the navigation it was asked for.
  assert.equal(page.errors.length, 1);
  assert.match(String(page.errors[0].message), /navigation/i);
});

// The shared guard, from both sides: whichever starts second waits for the first
// to end, shows its own texts, and its scan finds nothing left to fetch.
for (const first of ["repair", "play"]) {
  test(`Play's pre-flight and the settings Repair never overlap (${first} first)`, async (t) => {
    const page = await openMain({ api: { "duskmere/clientManifest": MANIFEST }, commands: { launch_wow: null } });
    t.after(() => page.close());
    manualClock(page);
    const client = fakeClient(page, [ADDON, PATCH]);
    const gate = client.hold();
    const play = trace(page, "playStatus");
    const repair = trace(page, "repairStatus");
    const start = { repair: () => page.click("repairBtn"), play: () => page.click("playBtn") };
    start[first]();
    await page.settle();
    start[first === "repair" ? "play" : "repair"]();
    await page.settle();
    assert.equal(page.bridge.callsOf("repair_client").length, 1, "the second run waits");
    assert.equal(page.bridge.listenerCount("repair_progress"), 1);
    assert.equal(first === "repair" ? play.take().at(-1) : repair.take().at(-1),
      first === "repair" ? "Checking for updates…" : "Fetching manifest…");
    gate.resolve();
    await page.settle();
    const [firstRun, secondRun] = client.runs;
    assert.equal(client.runs.length, 2);
    assert.deepEqual(firstRun, [ADDON, PATCH]);
    assert.deepEqual(secondRun, []);
    const repairTexts = repair.take();
    const playTexts = play.take();
    assert.equal(repairTexts.at(-1), first === "repair" ? "Repaired 2/3 (2.0 MB)." : "All 3 files match — nothing to repair.");
    assert.ok(playTexts.includes(first === "repair" ? "Up to date." : "Updated 2 files (2.0 MB)."), playTexts.join(" | "));
    assert.equal(playTexts.at(-1), "Launched. May the Light watch over you.");
    assert.ok(!playTexts.some((x) => x.startsWith("Scanning") || x.startsWith("Repairing")), "Play's line shows only its own texts");
    assert.ok(!repairTexts.some((x) => x.startsWith("Verifying") || x.startsWith("Updating")), "the repair line shows only its own texts");
    assert.equal(page.$("repairBtn").disabled, false);
    assert.equal(page.bridge.listenerCount("repair_progress"), 0);
  });
}

test("a failed repair run lets the waiting one go on", async (t) => {
  const page = await openMain({ api: { "duskmere/clientManifest": MANIFEST }, commands: { launch_wow: null } });
  t.after(() => page.close());
  manualClock(page);
  const failing = deferred();
  let calls = 0;
  page.bridge.reply("repair_client", () => (++calls === 1 ? failing.promise : { scanned: 2, repaired: 0, bytes_downloaded: 0, missing_or_bad: [] }));
  page.click("repairBtn");
  await page.settle();
  page.click("playBtn");
  await page.settle();
  assert.equal(calls, 1);
  failing.reject("download WoW.exe: HTTP 500 Internal Server Error");
  await page.settle();
  assert.equal(calls, 2);
  assert.equal(page.text("repairStatus"), "Repair failed: download WoW.exe: HTTP 500 Internal Server Error");
  assert.equal(page.text("playStatus"), "Launched. May the Light watch over you.");
});
