// Markup in every text field that Play, the settings modal, the tweaks tab, the
// wizard and the update banner take from a reply (manifest entries, events,
// command replies and errors, the settings record) shows as text and runs nothing;
// replies of the wrong shape leave the page working.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { openPage, unhandled, HOSTILE: H, assertInert } = require("./harness");
const { openMain, manualClock, VALID } = require("./flows-support");

const reject = (value) => () => Promise.reject(value);

test.afterEach(() => assert.deepEqual(unhandled, []));

const HOSTILE_ENTRY = { path: "interface/addons/duskmere/" + H, size: H, url: H, sha256: H };
const HOSTILE_MANIFEST = { version: H, fileCount: H, totalSize: H, entries: [HOSTILE_ENTRY, { path: "Data/patch-D.mpq", size: 1, url: H, sha256: H }] };
const HOSTILE_PROGRESS = { phase: H, index: H, total: H, file_path: H, bad_count: H };

test("Play: markup in the manifest, the events, the summary and every error", async (t) => {
  const rows = [
    { repair: () => ({ scanned: H, repaired: H, bytes_downloaded: H, missing_or_bad: [H] }), launch: null, inject: reject(H) },
    { repair: reject(H), launch: reject(H) },
    { repair: () => ({ scanned: H, repaired: 0, bytes_downloaded: H }), launch: null, inject: reject({ message: H }) },
  ];
  for (const row of rows) {
    const page = await openMain({
      config: { realmlist_host: H, tweaks: { vanillaFixes: true } },
      api: { "duskmere/clientManifest": HOSTILE_MANIFEST },
      commands: { launch_wow: row.launch, inject_vanilla_fixes: row.inject || null },
    });
    manualClock(page);
    const seen = [];
    page.bridge.reply("repair_client", (args) => {
      page.bridge.emit("repair_progress", HOSTILE_PROGRESS);
      page.bridge.emit("repair_progress", { ...HOSTILE_PROGRESS, phase: "scan" });
      seen.push(page.text("playStatus"));
      return row.repair(args);
    });
    page.click("playBtn");
    await page.settle();
    assertInert(page);
    assert.deepEqual(page.bridge.callsOf("repair_client")[0].entries, HOSTILE_MANIFEST.entries, "entries pass on unchanged");
    assert.equal(seen[0], "Verifying " + H + "/" + H + "…");
    assert.ok(page.text("playStatus").includes(H), page.text("playStatus"));
    assert.equal(page.bridge.callsOf("launch_wow")[0].realmlistHost, H.trim());
    page.close();
  }
});

test("refreshPlayState and the settings modal: markup in the folder, the verdicts and the errors", async (t) => {
  const page = await openMain({ config: { client_dir: H, realmlist_host: H } });
  t.after(() => page.close());
  assert.equal(page.text("clientPathTag"), H);
  const rows = [
    [{ ...VALID, detected_realmlist: H }, "Looks good. Detected: " + H],
    [{ valid: false, has_wow_exe: H, has_data_dir: H, detected_realmlist: H }, "Missing: "],
    [reject(H), H],
    [reject({ message: H }), H],
    [reject({ code: H }), JSON.stringify({ code: H })],
  ];
  for (const [reply, text] of rows) {
    page.bridge.reply("validate_client", reply);
    page.g("openSettings")();
    await page.settle();
    assert.equal(page.$("settingsClientDir").value, H);
    assert.equal(page.$("settingsRealmHost").value, H);
    assert.equal(page.text("clientStatus"), text);
    await page.g("refreshPlayState")();
    assertInert(page);
  }
  page.bridge.reply("pickFolder", H);
  page.click("pickClientDirBtn");
  await page.settle();
  assert.equal(page.$("settingsClientDir").value, H);
  assertInert(page);
});

test("Repair: markup in the manifest, the events, the summary and the errors", async (t) => {
  const rows = [
    [() => ({ scanned: H, repaired: H, bytes_downloaded: H }), "Repaired " + H + "/" + H + " (NaN MB)."],
    [() => ({ scanned: H, repaired: 0 }), "All " + H + " files match — nothing to repair."],
    [reject(H), "Repair failed: " + H],
  ];
  for (const [reply, text] of rows) {
    const page = await openMain({ api: { "duskmere/clientManifest": HOSTILE_MANIFEST } });
    const seen = [];
    page.bridge.reply("repair_client", () => {
      page.bridge.emit("repair_progress", HOSTILE_PROGRESS);
      seen.push(page.text("repairStatus"));
      page.bridge.emit("repair_progress", { ...HOSTILE_PROGRESS, phase: "scan" });
      seen.push(page.text("repairStatus"));
      return reply();
    });
    page.click("repairBtn");
    await page.settle();
    assertInert(page);
    assert.deepEqual(seen, ["Repairing " + H + "/" + H + " — " + H, "Scanning " + H + "/" + H + " — " + H + " bad so far"]);
    assert.equal(page.text("repairStatus"), text);
    page.close();
  }
  const page = await openMain({ api: { "duskmere/clientManifest": { error: H } } });
  t.after(() => page.close());
  page.click("repairBtn");
  await page.settle();
  assertInert(page);
  assert.equal(page.text("repairStatus"), "Manifest failed: " + H);
});

test("tweaks: markup in the stored values and in the patch error", async (t) => {
  const stored = Object.fromEntries(["largeAddress", "vanillaFixes", "fieldOfView", "farClip", "frillDistance", "nameplateRange", "cameraDistance", H].map((k) => [k, H]));
  const page = await openMain({ config: { tweaks: stored }, commands: { apply_wow_tweaks: reject(H) } });
  t.after(() => page.close());
  assert.equal(page.$("tw_fieldOfView").value, "");
  assert.equal(page.$("tw_largeAddress").checked, true);
  page.click("tweaksApplyBtn");
  await page.settle();
  assertInert(page);
  assert.equal(page.text("tweaksStatus"), "Failed: " + H);
  assert.ok(!(H in page.bridge.store.config.tweaks), "unknown keys are dropped");
});

test("wizard: markup in the manifest, the progress events, the folder and the install error", async (t) => {
  const page = await openPage({
    config: { kestrine_token: "k", client_dir: H },
    commands: { validate_client: { valid: false }, install_client: reject(H) },
    api: { "kestrine/checkToken": { success: true, username: H }, "duskmere/clientManifest": HOSTILE_MANIFEST },
  });
  t.after(() => page.close());
  assert.equal(page.$("installWizard").hidden, false);
  assert.equal(page.$("installDir").value, H);
  assert.equal(page.text("installSize"), "NaN files, NaN GB total.");
  const clock = manualClock(page);
  let release;
  page.bridge.reply("install_client", () => new Promise((resolve, rejectInstall) => { release = () => rejectInstall(H); }));
  page.click("installStartBtn");
  await page.settle();
  assert.deepEqual(page.bridge.callsOf("install_client")[0], { installDir: H.trim(), entries: HOSTILE_MANIFEST.entries, version: H });
  const payload = { index: H, total_files: H, file_path: H, file_bytes: H, file_size: H, overall_bytes: H, overall_total: H };
  clock.advance(1000);
  page.bridge.emit("install_progress", payload);
  page.bridge.emit("install_progress", null);
  page.bridge.emit("install_progress", { ...payload, file_size: 0, overall_total: 0, file_bytes: 5, overall_bytes: 5 });
  assertInert(page);
  assert.equal(page.$("installFileBar").style.width, "0%");
  assert.equal(page.$("installOverallBar").style.width, "0%");
  assert.equal(page.text("installFileLabel"), "[NaN / " + H + "] " + H);
  release();
  await page.settle();
  assertInert(page);
  assert.equal(page.text("installErr"), "Install failed: " + H);
});

test("wizard Continue with a hostile user name and manifest version", async (t) => {
  const page = await openPage({
    config: { kestrine_token: "k" },
    commands: { validate_client: VALID, install_client: null },
    api: { "kestrine/checkToken": { success: true, username: H }, "duskmere/clientManifest": HOSTILE_MANIFEST },
  });
  t.after(() => page.close());
  page.bridge.reply("install_client", () => { page.bridge.emit("install_complete", H); return H; });
  page.click("installStartBtn");
  await page.settle();
  page.click("installFinishBtn");
  await page.settle();
  assertInert(page);
  assert.equal(page.text("whoName"), H);
  assert.equal(page.bridge.store.config.client_version, H);
});

test("update banner: markup in the version, the notes and the install error", async (t) => {
  const info = { version: H, url: H, sha256: H, notes: H };
  const page = await openMain({ commands: { check_launcher_update: info, install_launcher_update: reject(H) } });
  t.after(() => page.close());
  assert.equal(page.text("updateMsg"), "Update " + H + " is available — " + H);
  page.click("updateInstallBtn");
  await page.settle();
  assertInert(page);
  assert.equal(page.text("updateMsg"), "Update failed: " + H);
  assert.deepEqual(page.bridge.callsOf("install_launcher_update"), [{ info }]);
});

test("replies of the wrong shape: no uncaught error, the page keeps working", async (t) => {
  const rows = [
    { check: 42, validate: null, repair: null, event: null },
    { check: "0.2.0", validate: [], repair: [], event: 7 },
    { check: [], validate: "valid", repair: "3", event: "scan" },
  ];
  for (const row of rows) {
    const page = await openMain({
      api: { "duskmere/clientManifest": { entries: [null, 5, "x", { path: "Data/patch-D.mpq" }] } },
      commands: { check_launcher_update: row.check, launch_wow: null },
    });
    assert.equal(page.$("updateBanner").classList.contains("show"), false);
    const clock = manualClock(page);
    page.bridge.reply("validate_client", row.validate);
    await page.g("refreshPlayState")();
    assert.equal(page.text("playStatus"), "No WoW.exe in that folder.");
    page.g("openSettings")();
    await page.settle();
    assert.equal(page.text("clientStatus"), "Missing: WoW.exe Data/");
    page.g("closeSettings")();
    page.bridge.reply("validate_client", VALID);
    await page.g("refreshPlayState")();
    page.bridge.reply("repair_client", () => { page.bridge.emit("repair_progress", row.event); return row.repair; });
    page.click("playBtn");
    await page.settle();
    assert.deepEqual(page.bridge.callsOf("repair_client")[0].entries, [{ path: "Data/patch-D.mpq" }]);
    assert.equal(page.text("playStatus"), "Launched. May the Light watch over you.");
    clock.advance(2000);
    assert.equal(page.$("playBtn").disabled, false);
    assertInert(page);
    page.close();
  }
});
