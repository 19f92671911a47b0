// The tweaks tab: loading with the migration of stale distances, autosave of every
// edit, the native names, and Apply.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { unhandled } = require("./harness");
const { openMain, manualClock, entry, DIR } = require("./flows-support");

const SWITCHES = ["largeAddress", "alwaysAutoLoot", "soundInBackground", "cameraSkipFix", "crossFactionResurrect", "vanillaFixes"];
const NUMBERS = ["fieldOfView", "farClip", "frillDistance", "nameplateRange", "cameraDistance"];
const MARKUP = { largeAddress: true, alwaysAutoLoot: false, soundInBackground: true, cameraSkipFix: true, crossFactionResurrect: false, vanillaFixes: false, fieldOfView: 110, farClip: 10000, frillDistance: 300, nameplateRange: 41, cameraDistance: 50 };

test.afterEach(() => assert.deepEqual(unhandled, []));

const inputState = (page) => Object.fromEntries([
  ...SWITCHES.map((k) => [k, page.$("tw_" + k).checked]),
  ...NUMBERS.map((k) => [k, page.$("tw_" + k).value]),
]);
const markupState = Object.fromEntries(Object.entries(MARKUP).map(([k, v]) => [k, typeof v === "number" ? String(v) : v]));

test("the key tables: two lists in form order, ten native names, no VanillaFixes", async (t) => {
  const page = await openMain();
  t.after(() => page.close());
  const keys = page.g("TWEAK_KEYS");
  assert.deepEqual([...keys.switches], SWITCHES);
  assert.deepEqual([...keys.numbers], NUMBERS);
  assert.deepEqual(Object.entries(page.g("TWEAK_NATIVE_KEY")), [
    ["largeAddress", "large_address"], ["alwaysAutoLoot", "always_auto_loot"], ["soundInBackground", "sound_in_background"],
    ["cameraSkipFix", "camera_skip_fix"], ["crossFactionResurrect", "cross_faction_resurrect"], ["fieldOfView", "field_of_view"],
    ["farClip", "far_clip"], ["frillDistance", "frill_distance"], ["nameplateRange", "nameplate_range"], ["cameraDistance", "camera_distance"],
  ]);
});

test("loadTweaksUi: stored values, the migration of stale distances, and keys left alone", async (t) => {
  const rows = [
    { name: "nothing stored", stored: undefined, inputs: {}, after: undefined },
    { name: "null", stored: null, inputs: {}, after: null },
    { name: "not an object", stored: 7, inputs: {}, after: 7 },
    { name: "far clip 4999 removed", stored: { farClip: 4999 }, inputs: { farClip: "10000" }, after: {} },
    { name: "far clip 5000 stays", stored: { farClip: 5000 }, inputs: { farClip: "5000" }, after: { farClip: 5000 } },
    { name: "frill 199 removed", stored: { frillDistance: 199 }, inputs: { frillDistance: "300" }, after: {} },
    { name: "frill 200 stays", stored: { frillDistance: 200 }, inputs: { frillDistance: "200" }, after: { frillDistance: 200 } },
    { name: "null distances removed", stored: { farClip: null, frillDistance: null }, inputs: {}, after: {} },
    { name: "a text that is no number is never less", stored: { farClip: "far" }, inputs: { farClip: "" }, after: { farClip: "far" } },
    { name: "null field of view empties its field", stored: { fieldOfView: null }, inputs: { fieldOfView: "" }, after: { fieldOfView: null } },
    {
      name: "every key",
      stored: { largeAddress: false, alwaysAutoLoot: 1, soundInBackground: null, cameraSkipFix: 0, crossFactionResurrect: "yes", vanillaFixes: true, fieldOfView: 150, farClip: 20000, frillDistance: 250, nameplateRange: 12.5, cameraDistance: "50", unknown: "kept until a save" },
      inputs: { largeAddress: false, alwaysAutoLoot: true, soundInBackground: false, cameraSkipFix: false, crossFactionResurrect: true, vanillaFixes: true, fieldOfView: "150", farClip: "20000", frillDistance: "250", nameplateRange: "12.5", cameraDistance: "50" },
    },
    { name: "numeric texts go into their fields", stored: { farClip: "8000", fieldOfView: " 95 ", nameplateRange: "12.5", cameraDistance: "1e2" }, inputs: { farClip: "8000", fieldOfView: "95", nameplateRange: "12.5", cameraDistance: "1e2" }, after: { farClip: "8000", fieldOfView: " 95 ", nameplateRange: "12.5", cameraDistance: "1e2" } },
    { name: "a numeric text under the threshold is removed", stored: { farClip: "4000" }, inputs: { farClip: "10000" }, after: {} },
    { name: "texts and values that are no number leave their fields empty", stored: { fieldOfView: "", nameplateRange: "12px", cameraDistance: true, farClip: "Infinity" }, inputs: { fieldOfView: "", nameplateRange: "", cameraDistance: "", farClip: "" } },
  ];
  for (const row of rows) {
    const config = row.stored === undefined ? {} : { tweaks: row.stored };
    const page = await openMain({ config });
    assert.deepEqual(inputState(page), { ...markupState, ...row.inputs }, row.name);
    const kept = page.g("cfg").tweaks;
    if ("after" in row) assert.deepEqual(kept === undefined ? undefined : JSON.parse(JSON.stringify(kept)), row.after, row.name);
    page.close();
  }
});

test("the migration reaches the settings file with the next save, whatever causes it", async (t) => {
  const page = await openMain({ config: { tweaks: { farClip: 1000, frillDistance: 100, fieldOfView: 90 } } });
  t.after(() => page.close());
  assert.deepEqual(page.bridge.store.config.tweaks, { farClip: 1000, frillDistance: 100, fieldOfView: 90 });
  page.g("openSettings")();
  page.click("settingsSaveBtn");
  await page.settle();
  assert.deepEqual(page.bridge.store.config.tweaks, { fieldOfView: 90 });
});

test("the inputs keep the markup values until the main screen opens", async (t) => {
  const { openPage } = require("./harness");
  const page = await openPage({ config: { tweaks: { fieldOfView: 70, largeAddress: false } } });
  t.after(() => page.close());
  assert.equal(page.$("curtain").hidden, false);
  assert.deepEqual(inputState(page), markupState);
});

test("autosave: every edit writes the whole tweak object at once", async (t) => {
  const rows = [
    { edit: (p) => { p.$("tw_alwaysAutoLoot").checked = true; p.$("tw_alwaysAutoLoot").dispatchEvent(new p.window.Event("change", { bubbles: true })); }, saved: { alwaysAutoLoot: true } },
    { edit: (p) => p.click("tw_vanillaFixes"), saved: { alwaysAutoLoot: true, vanillaFixes: true } },
    { edit: (p) => p.type("tw_fieldOfView", "1"), saved: { alwaysAutoLoot: true, vanillaFixes: true, fieldOfView: 1 } },
    { edit: (p) => p.type("tw_fieldOfView", "15"), saved: { alwaysAutoLoot: true, vanillaFixes: true, fieldOfView: 15 } },
    { edit: (p) => p.type("tw_fieldOfView", "150"), saved: { alwaysAutoLoot: true, vanillaFixes: true, fieldOfView: 150 } },
    { edit: (p) => p.type("tw_farClip", ""), saved: { alwaysAutoLoot: true, vanillaFixes: true, fieldOfView: 150, farClip: null } },
    { edit: (p) => p.type("tw_cameraDistance", "62.5"), saved: { alwaysAutoLoot: true, vanillaFixes: true, fieldOfView: 150, farClip: null, cameraDistance: 62.5 } },
  ];
  const page = await openMain({ config: { tweaks: { unknownKey: 1, fieldOfView: 100 } } });
  t.after(() => page.close());
  for (const row of rows) {
    const writes = page.bridge.callsOf("set_config").length;
    row.edit(page);
    assert.equal(page.bridge.callsOf("set_config").length, writes + 1, "one save per edit, not delayed");
    const tweaks = page.bridge.callsOf("set_config").at(-1).cfg.tweaks;
    assert.deepEqual(Object.keys(tweaks), [...SWITCHES, ...NUMBERS], "the eleven keys in order, unknown keys dropped");
    assert.deepEqual(tweaks, { ...MARKUP, fieldOfView: 100, ...row.saved });
  }
  await page.settle();
  assert.equal(page.bridge.store.config.client_dir, DIR, "the whole record is written");
});

test("a failed autosave shows nothing and the next edit saves the inputs again", async (t) => {
  const page = await openMain();
  t.after(() => page.close());
  page.bridge.reply("set_config", () => Promise.reject("write config: disk full"));
  page.type("tw_nameplateRange", "20");
  await page.settle();
  assert.equal(page.text("tweaksStatus"), "\u00a0");
  page.bridge.reply("set_config", (args) => { page.bridge.store.config = args.cfg; return null; });
  page.type("tw_cameraDistance", "70");
  await page.settle();
  assert.equal(page.bridge.store.config.tweaks.nameplateRange, 20);
  assert.equal(page.bridge.store.config.tweaks.cameraDistance, 70);
});

test("readTweaksUi and tweaksToNative", async (t) => {
  const page = await openMain();
  t.after(() => page.close());
  page.$("tw_fieldOfView").value = "";
  page.$("tw_farClip").value = "9000";
  page.$("tw_largeAddress").checked = false;
  const read = page.g("readTweaksUi")();
  assert.deepEqual(Object.keys(read), [...SWITCHES, ...NUMBERS]);
  assert.ok(Number.isNaN(read.fieldOfView), "an empty field reads as the non-number");
  assert.equal(read.farClip, 9000);
  const native = page.g("tweaksToNative")({ ...MARKUP, vanillaFixes: true, fieldOfView: NaN });
  assert.deepEqual(Object.keys(native), ["large_address", "always_auto_loot", "sound_in_background", "camera_skip_fix", "cross_faction_resurrect", "field_of_view", "far_clip", "frill_distance", "nameplate_range", "camera_distance"]);
  assert.deepEqual(JSON.parse(JSON.stringify(native)), {
    large_address: true, always_auto_loot: false, sound_in_background: true, camera_skip_fix: true, cross_faction_resurrect: false,
    field_of_view: null, far_clip: 10000, frill_distance: 300, nameplate_range: 41, camera_distance: 50,
  });
});

test("Apply: saves, then patches, with the line's texts for each outcome", async (t) => {
  const rows = [
    { name: "patched", apply: null, text: "Patched WoW.exe ✓", applies: 1 },
    { name: "patch fails", apply: () => Promise.reject("read /games/wow/WoW.exe: No such file or directory (os error 2)"), text: "Failed: read /games/wow/WoW.exe: No such file or directory (os error 2)", applies: 1 },
    { name: "save fails", save: () => Promise.reject("write config: Permission denied (os error 13)"), text: "Failed: write config: Permission denied (os error 13)", applies: 0 },
  ];
  for (const row of rows) {
    const page = await openMain({ commands: { apply_wow_tweaks: row.apply === undefined ? null : row.apply } });
    page.type("tw_fieldOfView", "150");
    page.type("tw_farClip", "");
    page.click("tw_vanillaFixes");
    await page.settle();
    if (row.save) page.bridge.reply("set_config", row.save);
    const writes = page.bridge.callsOf("set_config").length;
    page.click("tweaksApplyBtn");
    assert.equal(page.$("tweaksApplyBtn").disabled, true, row.name);
    assert.equal(page.text("tweaksStatus"), "Applying…", row.name);
    await page.settle();
    assert.equal(page.text("tweaksStatus"), row.text, row.name);
    assert.equal(page.$("tweaksApplyBtn").disabled, false, row.name);
    assert.equal(page.bridge.callsOf("set_config").length, writes + 1, row.name);
    const sent = page.bridge.callsOf("apply_wow_tweaks");
    assert.equal(sent.length, row.applies, row.name);
    if (row.applies) {
      assert.deepEqual(sent[0], {
        clientDir: DIR,
        tweaks: { large_address: true, always_auto_loot: false, sound_in_background: true, camera_skip_fix: true, cross_faction_resurrect: false, field_of_view: 150, far_clip: null, frill_distance: 300, nameplate_range: 41, camera_distance: 50 },
      }, row.name);
      assert.equal(page.bridge.store.config.tweaks.vanillaFixes, true, "saved before the patch: " + row.name);
    }
    page.close();
  }
});

test("Apply with no saved folder: a message, no save, no command", async (t) => {
  const page = await openMain();
  t.after(() => page.close());
  page.g("cfg").client_dir = "";
  const writes = page.bridge.callsOf("set_config").length;
  page.click("tweaksApplyBtn");
  await page.settle();
  assert.equal(page.text("tweaksStatus"), "Set client folder in Settings first.");
  assert.equal(page.bridge.callsOf("set_config").length, writes);
  assert.deepEqual(page.bridge.callsOf("apply_wow_tweaks"), []);
  assert.equal(page.$("tweaksApplyBtn").disabled, false);
});

test("Play reads the saved VanillaFixes switch, not the checkbox", async (t) => {
  const page = await openMain({ api: { "duskmere/clientManifest": { entries: [] } }, commands: { launch_wow: null, inject_vanilla_fixes: null } });
  t.after(() => page.close());
  const clock = manualClock(page);
  page.$("tw_vanillaFixes").checked = true; // ticked without a change event: not saved
  page.click("playBtn");
  await page.settle();
  assert.deepEqual(page.bridge.callsOf("inject_vanilla_fixes"), []);
  assert.equal(page.bridge.store.config.tweaks, undefined, "no tweaks before any was touched");
  clock.advance(2000);
  page.$("tw_vanillaFixes").dispatchEvent(new page.window.Event("change", { bubbles: true }));
  page.click("playBtn");
  await page.settle();
  assert.deepEqual(page.bridge.callsOf("inject_vanilla_fixes"), [{ clientDir: DIR }]);
});

test("a repair that fetched WoW.exe afresh clears the patched line; other repairs keep it", async () => {
  const ADDON = "Interface/AddOns/Duskmere/Duskmere.toc";
  const entries = [entry("WoW.exe"), entry(ADDON)];
  const repairs = [
    // [how the repair runs, the files it fetched, the line afterwards]
    ["Settings", ["WoW.exe"], "\u00a0"],
    ["Settings", [ADDON, "wow.EXE"], "\u00a0"],
    ["Settings", [ADDON], "Patched WoW.exe ✓"],
    ["Settings", ["Data/WoW.exe"], "Patched WoW.exe ✓"],
    ["Settings", [], "Patched WoW.exe ✓"],
    ["Play", ["WoW.exe"], "\u00a0"],
    ["Play", [ADDON], "Patched WoW.exe ✓"],
  ];
  for (const [how, fetched, line] of repairs) {
    const page = await openMain({
      api: { "duskmere/clientManifest": { version: "1", fileCount: 2, totalSize: 20, entries } },
      commands: {
        apply_wow_tweaks: null,
        launch_wow: null,
        repair_client: { scanned: 2, repaired: fetched.length, bytes_downloaded: 10 * fetched.length, missing_or_bad: fetched },
      },
    });
    page.click("tweaksApplyBtn");
    await page.settle();
    assert.equal(page.text("tweaksStatus"), "Patched WoW.exe ✓");
    page.click(how === "Play" ? "playBtn" : "repairBtn");
    await page.settle();
    assert.equal(page.bridge.callsOf("repair_client").length, 1, how);
    assert.equal(page.text("tweaksStatus"), line, `${how} ${JSON.stringify(fetched)}`);
    page.close();
  }
});
