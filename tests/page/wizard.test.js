// The install wizard's three steps, its bars and speed sampler, its failure path,
// Continue, the byte and time formats, and the launcher update banner.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { openPage, deferred, netError, unhandled } = require("./harness");
const { openMain, manualClock, trace, VALID } = require("./flows-support");

const GiB = 1024 ** 3;
const MANIFEST = {
  version: "1.12.3",
  fileCount: 2,
  totalSize: 5 * GiB,
  entries: [{ path: "WoW.exe", size: 100, url: "https://files.test/WoW.exe", sha256: "" }, { path: "Data/a.mpq", size: 200, url: "https://files.test/a", sha256: "ab" }],
};

test.afterEach(() => assert.deepEqual(unhandled, []));

// A restored sign-in without a valid client folder opens the wizard.
function openWizard(options = {}) {
  return openPage({
    config: { kestrine_token: "kept-token", ...(options.config || {}) },
    commands: { validate_client: { ...VALID, valid: false, has_wow_exe: false }, ...(options.commands || {}) },
    api: {
      "kestrine/checkToken": { success: true, username: "Jaina" },
      "duskmere/clientManifest": MANIFEST,
      "duskmere/status": { realms: [] },
      "duskmere/news": { items: [] },
      "duskmere/roster": { characters: [] },
      "duskmere/myAccounts": { accounts: [] },
      ...(options.api || {}),
    },
  });
}

const shown = (page) => [1, 2, 3].filter((i) => !page.$("installStep" + i).hidden);

test("formatBytes", async (t) => {
  const page = await openPage();
  t.after(() => page.close());
  const rows = [
    [0, "0 B"], [1, "1 B"], [1023, "1023 B"], [312.625, "312.625 B"], [1024, "1.00 KB"], [1536, "1.50 KB"], [10240, "10.0 KB"],
    [102400, "100 KB"], [1048575, "1024 KB"], [1048576, "1.00 MB"], [5 * GiB, "5.00 GB"], [1024 ** 4, "1.00 TB"], [1024 ** 5, "1024 TB"],
  ];
  for (const [n, text] of rows) assert.equal(page.g("formatBytes")(n), text, String(n));
});

test("formatTimeRemaining", async (t) => {
  const page = await openPage();
  t.after(() => page.close());
  const rows = [
    [0, "—"], [-3, "—"], [NaN, "—"], [Infinity, "—"], [0.4, "0s"], [45.4, "45s"], [59, "59s"], [60, "1m 0s"], [125, "2m 5s"],
    [3599, "59m 59s"], [3600, "1h 0m"], [7325, "2h 2m"], [90000, "25h 0m"],
  ];
  for (const [s, text] of rows) assert.equal(page.g("formatTimeRemaining")(s), text, String(s));
});

test("step 1: the default folder, the manifest size, Begin Download enabled", async (t) => {
  const rows = [
    { config: {}, manifest: MANIFEST, dir: "C:\\Games\\Duskmere", size: "2 files, 5.00 GB total." },
    { config: { client_dir: "/not/a/client" }, manifest: { ...MANIFEST, fileCount: 1, totalSize: 1 }, dir: "/not/a/client", size: "1 files, 0.00 GB total." },
    { config: {}, manifest: { ...MANIFEST, fileCount: 12345, totalSize: 1.5 * GiB }, dir: "C:\\Games\\Duskmere", size: (12345).toLocaleString() + " files, 1.50 GB total." },
  ];
  for (const row of rows) {
    const manifest = deferred();
    const page = await openWizard({ config: row.config, api: { "duskmere/clientManifest": () => manifest.promise } });
    assert.equal(page.$("installWizard").hidden, false);
    assert.equal(page.$("app").classList.contains("active"), false);
    assert.deepEqual(shown(page), [1]);
    assert.equal(page.$("installDir").value, row.dir);
    assert.equal(page.text("installSize"), "Fetching manifest…");
    assert.equal(page.$("installStartBtn").disabled, true);
    manifest.resolve(row.manifest);
    await page.settle();
    assert.equal(page.text("installSize"), row.size);
    assert.equal(page.$("installStartBtn").disabled, false);
    assert.equal(page.text("installErr"), "");
    page.close();
  }
});

test("a failed manifest fetch: the error, an empty size line, no way to begin", async (t) => {
  const rows = [
    [{ error: "maintenance" }, "Manifest fetch failed: maintenance"],
    [netError("Load failed"), "Manifest fetch failed: Load failed"],
  ];
  for (const [reply, text] of rows) {
    const page = await openWizard({ api: { "duskmere/clientManifest": reply } });
    assert.equal(page.text("installErr"), text);
    assert.equal(page.text("installSize"), "");
    assert.equal(page.$("installStartBtn").disabled, true);
    page.$("installStartBtn").disabled = false;
    page.click("installStartBtn");
    await page.settle();
    assert.deepEqual(page.bridge.callsOf("install_client"), [], "no manifest, no install");
    page.close();
  }
});

test("Browse fills the folder field; a cancelled picker changes nothing", async (t) => {
  const page = await openWizard();
  t.after(() => page.close());
  page.bridge.reply("pickFolder", "/home/me/Games/Duskmere");
  page.click("installPickBtn");
  await page.settle();
  assert.equal(page.$("installDir").value, "/home/me/Games/Duskmere");
  page.bridge.reply("pickFolder", null);
  page.click("installPickBtn");
  await page.settle();
  assert.equal(page.$("installDir").value, "/home/me/Games/Duskmere");
});

test("a folder field of blanks does nothing", async (t) => {
  const page = await openWizard();
  t.after(() => page.close());
  page.$("installDir").value = "   ";
  page.click("installStartBtn");
  await page.settle();
  assert.deepEqual(shown(page), [1]);
  assert.deepEqual(page.bridge.callsOf("install_client"), []);
});

test("step 2: file line, bars, byte lines and the speed sampler", async (t) => {
  const page = await openWizard();
  t.after(() => page.close());
  const install = deferred();
  page.bridge.reply("install_client", () => install.promise);
  const clock = manualClock(page);
  page.$("installDir").value = "  /opt/duskmere  ";
  page.click("installStartBtn");
  await page.settle();
  assert.deepEqual(shown(page), [2]);
  assert.deepEqual(page.bridge.callsOf("install_client"), [{ installDir: "/opt/duskmere", entries: MANIFEST.entries, version: "1.12.3" }]);
  assert.equal(page.bridge.listenerCount("install_progress"), 1);
  assert.equal(page.bridge.listenerCount("install_complete"), 1);
  const overall = trace(page, "installOverallMeta");
  const MB = 1048576;
  // [ms since start, payload, file line, file bar, file bytes, overall bar, overall line (null: unchanged)];
  // the bars read back as the style sheet object writes them ("10.0%" as "10%").
  const rows = [
    [100, { index: 0, total_files: 2, file_path: "WoW.exe", file_bytes: 0, file_size: 0, overall_bytes: 0, overall_total: 10 * MB },
      "[1 / 2] WoW.exe", "0%", "0 B / 0 B", "0%", null],
    [500, { index: 1, total_files: 2, file_path: "Data/a.mpq", file_bytes: MB, file_size: 3 * MB, overall_bytes: MB, overall_total: 10 * MB },
      "[2 / 2] Data/a.mpq", "33.3%", "1.00 MB / 3.00 MB", "10%", null],
    // 900 ms after the start: 2 MiB in 0.9 s.
    [900, { index: 1, total_files: 2, file_path: "Data/a.mpq", file_bytes: 2 * MB, file_size: 3 * MB, overall_bytes: 2 * MB, overall_total: 10 * MB },
      "[2 / 2] Data/a.mpq", "66.7%", "2.00 MB / 3.00 MB", "20%", "2.00 MB / 10.0 MB · 2.22 MB/s · ETA 4s"],
    // Only 800 ms since the last sample: the overall line stays.
    [1700, { index: 1, total_files: 2, file_path: "Data/a.mpq", file_bytes: 3 * MB, file_size: 3 * MB, overall_bytes: 4 * MB, overall_total: 10 * MB },
      "[2 / 2] Data/a.mpq", "100%", "3.00 MB / 3.00 MB", "40%", null],
    // 1000 ms since the sample at 900: 2 MiB more.
    [1900, { index: 1, total_files: 2, file_path: "Data/a.mpq", file_bytes: 3 * MB, file_size: 3 * MB, overall_bytes: 4 * MB, overall_total: 10 * MB },
      "[2 / 2] Data/a.mpq", "100%", "3.00 MB / 3.00 MB", "40%", "4.00 MB / 10.0 MB · 2.00 MB/s · ETA 3s"],
    // Nothing moved for 2 s: speed 0, time left = bytes left in seconds.
    [3900, { index: 1, total_files: 2, file_path: "Data/a.mpq", file_bytes: 3 * MB, file_size: 3 * MB, overall_bytes: 4 * MB, overall_total: 10 * MB },
      "[2 / 2] Data/a.mpq", "100%", "3.00 MB / 3.00 MB", "40%", "4.00 MB / 10.0 MB · 0 B/s · ETA 1747h 37m"],
  ];
  const start = clock.now;
  for (const [at, payload, label, fileBar, fileMeta, overallBar, overallLine] of rows) {
    clock.advance(start + at - clock.now);
    const before = overall.take().length;
    page.bridge.emit("install_progress", payload);
    assert.equal(page.text("installFileLabel"), label, String(at));
    assert.equal(page.$("installFileBar").style.width, fileBar, String(at));
    assert.equal(page.text("installFileMeta"), fileMeta, String(at));
    assert.equal(page.$("installOverallBar").style.width, overallBar, String(at));
    const written = overall.take().slice(before);
    assert.deepEqual(written, overallLine === null ? [] : [overallLine], String(at));
  }
  assert.equal(overall.take()[0], "2.00 MB / 10.0 MB · 2.22 MB/s · ETA 4s", "blank until the first sample");
  install.resolve(null);
  await page.settle();
});

test("install_complete: step 3, subscriptions ended, the mirror takes folder and version", async (t) => {
  const page = await openWizard({ config: { tweaks: { fieldOfView: 90 } } });
  t.after(() => page.close());
  page.bridge.reply("install_client", (args) => {
    page.bridge.emit("install_complete", null);
    return null;
  });
  page.$("installDir").value = "/opt/duskmere";
  page.click("installStartBtn");
  await page.settle();
  assert.deepEqual(shown(page), [3]);
  assert.equal(page.bridge.listenerCount("install_progress"), 0);
  assert.equal(page.bridge.listenerCount("install_complete"), 0);
  assert.equal(page.bridge.store.config.client_dir, "/opt/duskmere");
  assert.equal(page.bridge.store.config.client_version, "1.12.3");
  assert.equal(page.bridge.store.config.kestrine_token, "kept-token");

  // Continue: the main screen as a sign-in with a valid client opens it.
  page.bridge.reply("validate_client", VALID);
  page.bridge.reply("check_launcher_update", { version: "0.2.0", url: "https://site.test/l", sha256: "ff", notes: "" });
  const requests = page.api.requests.length;
  page.click("installFinishBtn");
  await page.settle();
  assert.equal(page.$("installWizard").hidden, true);
  assert.equal(page.$("app").classList.contains("active"), true);
  assert.equal(page.text("whoName"), "Jaina");
  assert.equal(page.$("tw_fieldOfView").value, "90", "tweak inputs loaded");
  assert.equal(page.text("playStatus"), "Ready.");
  assert.equal(page.text("clientPathTag"), "/opt/duskmere");
  assert.deepEqual(page.api.requests.slice(requests).map((r) => r.key), ["duskmere/status", "duskmere/news", "duskmere/roster", "duskmere/myAccounts"]);
  assert.equal(page.$("updateBanner").classList.contains("show"), true);
});

test("a failed installation goes back to step 1 with its error, and can be tried again", async (t) => {
  const page = await openWizard();
  t.after(() => page.close());
  page.bridge.reply("install_client", () => {
    page.bridge.emit("install_progress", { index: 0, total_files: 2, file_path: "WoW.exe", file_bytes: 50, file_size: 100, overall_bytes: 50, overall_total: 300 });
    return Promise.reject("create dir /root/x: Permission denied (os error 13)");
  });
  page.$("installDir").value = "/root/x";
  page.click("installStartBtn");
  await page.settle();
  assert.deepEqual(shown(page), [1]);
  assert.equal(page.text("installErr"), "Install failed: create dir /root/x: Permission denied (os error 13)");
  assert.equal(page.$("installStartBtn").disabled, false);
  assert.equal(page.bridge.listenerCount("install_progress"), 0);
  assert.equal(page.bridge.listenerCount("install_complete"), 0);
  assert.equal(page.bridge.store.config.client_dir, undefined);

  const retry = deferred();
  page.bridge.reply("install_client", () => retry.promise);
  page.$("installDir").value = "/home/me/wow";
  page.click("installStartBtn");
  await page.settle();
  assert.deepEqual(shown(page), [2]);
  assert.deepEqual([page.text("installFileLabel"), page.$("installFileBar").style.width, page.text("installFileMeta"), page.$("installOverallBar").style.width],
    ["Preparing…", "0%", "\u00a0", "0%"], "the retry starts from blank bars");
  page.bridge.emit("install_complete", null);
  retry.resolve(null);
  await page.settle();
  assert.deepEqual(shown(page), [3]);
  assert.deepEqual(page.bridge.callsOf("install_client").map((a) => a.installDir), ["/root/x", "/home/me/wow"]);
  assert.equal(page.bridge.store.config.client_dir, "/home/me/wow");
});

test("a failed save after install_complete shows nothing", async (t) => {
  const page = await openWizard();
  t.after(() => page.close());
  page.bridge.reply("set_config", () => Promise.reject("write config: disk full"));
  page.bridge.reply("install_client", () => { page.bridge.emit("install_complete", null); return null; });
  page.click("installStartBtn");
  await page.settle();
  assert.deepEqual(shown(page), [3]);
  assert.equal(page.text("installErr"), "");
  assert.equal(page.g("cfg").client_dir, "C:\\Games\\Duskmere");
});

test("update banner: nothing for no update or a failed check; the notes or the restart text", async (t) => {
  const rows = [
    [null, null],
    [() => Promise.reject("fetch version.json: HTTP 404 Not Found"), null],
    [{ version: "0.2.0", url: "https://site.test/l", sha256: "ff", notes: "Faster downloads." }, "Update 0.2.0 is available — Faster downloads."],
    [{ version: "0.2.0", url: "https://site.test/l", sha256: "ff", notes: "" }, "Update 0.2.0 is available — applies on restart"],
  ];
  for (const [reply, text] of rows) {
    const page = await openMain({ commands: { check_launcher_update: reply } });
    assert.equal(page.bridge.callsOf("check_launcher_update").length, 1);
    assert.equal(page.$("updateBanner").classList.contains("show"), text !== null, String(text));
    assert.equal(page.text("updateMsg"), text ?? "An update is available.");
    page.close();
  }
});

test("Install & Restart: the record goes back unchanged; a failure allows another try", async (t) => {
  const info = { version: "0.2.0", url: "https://site.test/launcher/duskmere-0.2.0", sha256: "ab".repeat(32), notes: "n" };
  const page = await openMain({ commands: { check_launcher_update: info } });
  t.after(() => page.close());
  const pending = deferred();
  page.bridge.reply("install_launcher_update", () => pending.promise);
  page.click("updateInstallBtn");
  assert.equal(page.text("updateMsg"), "Downloading update…");
  assert.equal(page.$("updateInstallBtn").disabled, true);
  assert.deepEqual(page.bridge.callsOf("install_launcher_update"), [{ info }]);
  pending.reject("digest mismatch: expected abab…, got 0000…");
  await page.settle();
  assert.equal(page.text("updateMsg"), "Update failed: digest mismatch: expected abab…, got 0000…");
  assert.equal(page.$("updateInstallBtn").disabled, false);

  page.bridge.reply("install_launcher_update", null);
  page.click("updateInstallBtn");
  await page.settle();
  assert.equal(page.text("updateMsg"), "Update applied — relaunching…");
});

test("Later hides the banner; the next check shows it anew with one handler", async (t) => {
  const info = { version: "0.2.0", url: "u", sha256: "s", notes: "" };
  const page = await openMain({ commands: { check_launcher_update: info, install_launcher_update: () => new Promise(() => {}) } });
  t.after(() => page.close());
  page.click("updateLaterBtn");
  assert.equal(page.$("updateBanner").classList.contains("show"), false);
  await page.g("checkLauncherUpdate")();
  await page.g("checkLauncherUpdate")();
  assert.equal(page.$("updateBanner").classList.contains("show"), true);
  page.click("updateInstallBtn");
  assert.equal(page.bridge.callsOf("install_launcher_update").length, 1, "the handler was replaced, not added");
});

test("after Later, signing out and in again in the same run checks again and shows the banner anew", async (t) => {
  const info = { version: "0.2.0", url: "u", sha256: "s", notes: "" };
  const page = await openMain({
    commands: { check_launcher_update: info },
    api: { "kestrine/login": { success: true, token: "fresh-token" } },
  });
  t.after(() => page.close());
  page.click("updateLaterBtn");
  page.click("logoutBtn");
  await page.settle();
  assert.equal(page.$("curtain").hidden, false);
  assert.equal(page.$("updateBanner").classList.contains("show"), false);
  page.$("loginUser").value = "Thrall";
  page.$("loginPass").value = "pw";
  page.click("loginBtn");
  await page.settle();
  assert.equal(page.$("app").classList.contains("active"), true);
  assert.equal(page.bridge.callsOf("check_launcher_update").length, 2);
  assert.equal(page.$("updateBanner").classList.contains("show"), true);
});

test("a step that closes takes the focus with it", async (t) => {
  const page = await openWizard();
  t.after(() => page.close());
  await page.settle();
  page.$("installDir").focus();
  page.g("showInstallStep")(2);
  assert.deepEqual(shown(page), [2]);
  assert.equal(page.$("installStep1").contains(page.window.document.activeElement), false);
});
