// Service protocol, settings mirror, sign-in, restore and sign-out.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { openPage, signedIn, raw, netError, deferred, DUSK_URL, KESTRINE_URL } = require("./harness");

const setConfigs = (page) => page.bridge.callsOf("set_config").map((a) => a.cfg);
const curtainShown = (page) => !page.$("curtain").hidden && !page.$("app").classList.contains("active");
const mainShown = (page) => page.$("curtain").hidden && page.$("app").classList.contains("active");

test("service addresses are both on the API host", async () => {
  const page = await openPage();
  assert.equal(page.g("DUSK_API"), DUSK_URL);
  assert.equal(page.g("KESTRINE_API"), KESTRINE_URL);
  page.close();
});

test("request bodies: request, then token for the server API, then the fields in order", async () => {
  const page = await openPage({ api: { "duskmere/roster": {}, "duskmere/coinTasks": {}, "kestrine/login": {}, "duskmere/news": {} } });
  await page.g("duskApi")("roster", { limit: 200 });
  await page.g("duskApi")("coinTasks", { accountId: 7, realmId: 2 });
  await page.g("duskApi")("news");
  await page.g("kestrineApi")("login", { username: "a", password: "b" });
  assert.deepEqual(page.api.requests.map((r) => [r.url, r.method, r.headers, r.body]), [
    [DUSK_URL, "POST", undefined, '{"request":"roster","token":null,"limit":200}'],
    [DUSK_URL, "POST", undefined, '{"request":"coinTasks","token":null,"accountId":7,"realmId":2}'],
    [DUSK_URL, "POST", undefined, '{"request":"news","token":null}'],
    [KESTRINE_URL, "POST", undefined, '{"request":"login","username":"a","password":"b"}'],
  ]);
  page.close();
});

test("a signed-in server API request carries the token", async () => {
  const page = await openPage(signedIn({ api: { "duskmere/news": { items: [] } } }));
  const news = page.api.requests.find((r) => r.key === "duskmere/news");
  assert.equal(news.body, '{"request":"news","token":"tok"}');
  page.close();
});

test("replies: any status is read; error members fail; bodies that are no JSON or null fail", async () => {
  const page = await openPage();
  const rows = [
    // [reply, resolves with | rejects with message]
    [raw(500, '{"ok":1}'), { ok: 1 }],
    [{ error: null, a: 1 }, { error: null, a: 1 }],
    [{ error: false, a: 1 }, { error: false, a: 1 }],
    [{ error: 0, a: 1 }, { error: 0, a: 1 }],
    [{ error: "", a: 1 }, { error: "", a: 1 }],
    [{ error: "Realm is busy" }, new Error("Realm is busy")],
    [{ error: { message: "Quota reached" } }, new Error("Quota reached")],
    [{ error: { code: 5 } }, new Error('{"code":5}')],
    [{ error: 17 }, new Error("17")],
  ];
  for (const [reply, expected] of rows) {
    page.api.on("duskmere/x", reply);
    const got = page.g("duskApi")("x");
    if (expected instanceof Error) await assert.rejects(got, (e) => e.message === expected.message, JSON.stringify(reply));
    else assert.deepEqual(JSON.parse(JSON.stringify(await got)), expected);
  }
  // JSON that is no object comes back as it is; only null would break the callers' reads.
  for (const [text, value] of [["[1]", [1]], ['"text"', "text"], ["7", 7], ["false", false]]) {
    page.api.on("duskmere/x", raw(200, text));
    assert.deepEqual(JSON.parse(JSON.stringify(await page.g("duskApi")("x"))), value, text);
    page.api.on("kestrine/x", raw(200, text));
    assert.deepEqual(JSON.parse(JSON.stringify(await page.g("kestrineApi")("x"))), value, text);
  }
  for (const reply of [raw(502, "<html>bad gateway</html>"), raw(200, "null"), netError("Load failed")]) {
    page.api.on("duskmere/x", reply);
    await assert.rejects(page.g("duskApi")("x"));
    page.api.on("kestrine/x", reply);
    await assert.rejects(page.g("kestrineApi")("x"));
  }
  // The account service's replies come back unchanged, error or not.
  page.api.on("kestrine/x", { error: "nope", success: false });
  assert.deepEqual(JSON.parse(JSON.stringify(await page.g("kestrineApi")("x"))), { error: "nope", success: false });
  await page.settle();
  assert.deepEqual(setConfigs(page), [], "no error above signs out");
  page.close();
});

test("an authentication error text anywhere, in any case, signs out", async () => {
  const rows = [
    ["Session expired", true],
    ["your AUTH token is stale", true],
    ["Invalid token", true],
    ["reauthorise please", true],
    [{ message: "sessionless" }, true],
    [{ code: "Auth" }, true], // no message: its JSON text matches
    [{ code: 401 }, false],
    ["Realm is busy", false],
  ];
  for (const [error, signsOut] of rows) {
    const page = await openPage(signedIn({ api: { "duskmere/news": { error } } }));
    const message = typeof error === "string" ? error : error.message || JSON.stringify(error);
    assert.equal(page.$("newsList").textContent, message, "the feature shows the text");
    assert.equal(curtainShown(page), signsOut, JSON.stringify(error));
    assert.equal(page.g("token"), signsOut ? null : "tok");
    if (signsOut) {
      const saved = setConfigs(page).at(-1);
      assert.equal(saved.kestrine_token, null);
      assert.equal(saved.remember_username, "aldren");
      assert.equal(page.$("loginUser").value, "aldren");
      assert.equal(page.document.activeElement, page.$("loginPass"));
    } else {
      assert.deepEqual(setConfigs(page), []);
    }
    page.close();
  }
});

test("loadConfig and saveConfig carry the whole record", async () => {
  const config = { client_dir: "/x", realmlist_host: null, remember_username: null, kestrine_token: null, client_version: "1.2", tweaks: { a: 1 } };
  const page = await openPage({ config });
  assert.deepEqual(JSON.parse(JSON.stringify(page.g("cfg"))), config);
  await page.g("saveConfig")();
  assert.deepEqual(setConfigs(page), [config]);
  for (const empty of [null, [], "text"]) {
    page.bridge.reply("get_config", empty);
    await page.g("loadConfig")();
    assert.deepEqual(JSON.parse(JSON.stringify(page.g("cfg"))), {});
  }
  page.bridge.reply("set_config", () => { throw "write config: No space left on device (os error 28)"; });
  await assert.rejects(page.g("saveConfig")(), (e) => e === "write config: No space left on device (os error 28)");
  page.close();
});

async function signInPage(options = {}) {
  const page = await openPage(Object.assign({
    config: { remember_username: null, kestrine_token: null, client_dir: "/games/wow", tweaks: null },
    commands: { validate_client: { valid: true, has_wow_exe: true, has_data_dir: true } },
  }, options));
  return page;
}

async function submit(page, user, pass, remember = true) {
  page.$("loginUser").value = user;
  page.$("loginPass").value = pass;
  page.$("loginRemember").checked = remember;
  page.click("loginBtn");
  await page.settle();
}

test("sign-in failures show their texts and change nothing", async () => {
  const rows = [
    [{ success: false, error: "Wrong password." }, "Wrong password."],
    [{ success: false, error: { message: "Account locked" } }, "Account locked"],
    [{ success: false }, "The seal rejects you."],
    [{ success: true }, "The seal rejects you."],
    [{ success: true, token: "" }, "The seal rejects you."],
    [{ success: "yes", token: "T" }, "The seal rejects you."],
    [{ success: true, token: 5 }, "The seal rejects you."],
    [netError("Load failed"), "The aether is silent."],
    [raw(500, "<html>oops</html>"), "The aether is silent."],
    [raw(200, "null"), "The aether is silent."],
  ];
  for (const [reply, text] of rows) {
    const page = await signInPage({ api: { "kestrine/login": reply } });
    await submit(page, "aldren", "pw");
    assert.equal(page.text("loginErr"), text, JSON.stringify(reply));
    assert.equal(page.$("loginBtn").disabled, false);
    assert.ok(curtainShown(page));
    assert.deepEqual(setConfigs(page), []);
    assert.equal(page.g("token"), null);
    page.close();
  }
});

test("blank names or empty passwords send nothing", async () => {
  const page = await signInPage({ api: { "kestrine/login": { success: false } } });
  for (const [user, pass] of [["", "pw"], ["   ", "pw"], ["aldren", ""], ["\t", ""]]) {
    await submit(page, user, pass);
    assert.equal(page.api.requests.length, 0);
    assert.equal(page.text("loginErr"), "");
  }
  page.close();
});

test("a granted sign-in stores exactly the kept name and token, or nulls", async () => {
  for (const remember of [true, false]) {
    const page = await signInPage({ api: { "kestrine/login": { success: true, token: "T-1" } } });
    await submit(page, "  aldren ", " p w ", remember);
    assert.equal(page.api.requests[0].body, '{"request":"login","username":"aldren","password":" p w "}');
    assert.deepEqual(setConfigs(page), [{
      remember_username: remember ? "aldren" : null,
      kestrine_token: remember ? "T-1" : null,
      client_dir: "/games/wow",
      tweaks: null,
    }]);
    assert.equal(page.g("token"), "T-1");
    assert.equal(page.g("username"), "aldren");
    assert.ok(mainShown(page));
    assert.equal(page.text("whoName"), "aldren");
    assert.equal(page.text("loginErr"), "");
    page.close();
  }
});

// A focused field left inside a hidden screen keeps its caret blinking unseen
// and takes the keys typed next.
test("a screen or dialog that closes takes the focus with it", async () => {
  const page = await signInPage({ api: { "kestrine/login": { success: true, token: "T-1" } } });
  page.$("loginPass").focus();
  await submit(page, "aldren", "pw");
  assert.ok(mainShown(page));
  assert.equal(page.$("curtain").contains(page.window.document.activeElement), false);
  page.g("openSettings")();
  page.$("settingsRealmHost").focus();
  page.click("settingsCloseBtn");
  assert.equal(page.$("settingsModal").hidden, true);
  assert.equal(page.$("settingsModal").contains(page.window.document.activeElement), false);
  page.close();
});

test("a failed settings write after a granted sign-in keeps the curtain", async () => {
  const page = await signInPage({
    api: { "kestrine/login": { success: true, token: "T-1" } },
    commands: { set_config: () => Promise.reject("write config: Permission denied (os error 13)") },
  });
  await submit(page, "aldren", "pw");
  assert.equal(page.text("loginErr"), "The aether is silent.");
  assert.ok(curtainShown(page));
  assert.equal(page.g("token"), "T-1");
  assert.equal(page.bridge.callsOf("validate_client").length, 0);
  page.close();
});

test("the Enter button is disabled while the sign-in is under way; Enter keys", async () => {
  const pending = deferred();
  const page = await signInPage({ api: { "kestrine/login": () => pending.promise } });
  page.$("loginUser").value = "aldren";
  page.key("loginUser", "Enter");
  assert.equal(page.document.activeElement, page.$("loginPass"));
  assert.equal(page.api.requests.length, 0, "Enter in the name field only moves on");
  page.$("loginPass").value = "pw";
  page.key("loginPass", "Enter");
  await page.settle(3);
  assert.equal(page.$("loginBtn").disabled, true);
  page.key("loginPass", "Enter");
  await page.settle(3);
  assert.equal(page.api.bodies("kestrine/login").length, 2, "the key is not guarded by the button");
  pending.resolve({ success: false, error: "Wrong password." });
  await page.settle();
  assert.equal(page.$("loginBtn").disabled, false);
  assert.equal(page.text("loginErr"), "Wrong password.");
  page.close();
});

test("restore: no kept token shows the curtain without asking", async () => {
  for (const [remembered, focus] of [[null, "loginUser"], ["aldren", "loginPass"]]) {
    const page = await openPage({ config: { remember_username: remembered, kestrine_token: null } });
    assert.ok(curtainShown(page));
    assert.equal(page.api.requests.length, 0);
    assert.equal(page.$("loginUser").value, remembered || "");
    assert.equal(page.document.activeElement, page.$(focus));
    assert.deepEqual(setConfigs(page), []);
    page.close();
  }
});

test("restore: a kept token that the account service accepts opens the main screen", async () => {
  const page = await openPage(signedIn());
  assert.equal(page.api.requests[0].body, '{"request":"checkToken","token":"tok"}');
  assert.ok(mainShown(page));
  assert.equal(page.g("token"), "tok");
  assert.equal(page.g("username"), "Aldren");
  assert.equal(page.text("whoName"), "Aldren");
  assert.deepEqual(page.bridge.callsOf("validate_client")[0], { clientDir: "/games/wow" });
  assert.deepEqual(setConfigs(page), []);
  page.close();
});

test("restore: a refused token or an unreachable service drops the token from the file", async () => {
  const rows = [
    { success: false },
    { success: true, username: "" },
    { success: true },
    { success: "true", username: "Aldren" },
    { error: "Token expired" },
    netError("Load failed"),
    raw(503, "<html>down</html>"),
  ];
  for (const reply of rows) {
    const page = await openPage(signedIn({ api: { "kestrine/checkToken": reply } }));
    assert.ok(curtainShown(page), JSON.stringify(reply));
    assert.deepEqual(setConfigs(page), [{ client_dir: "/games/wow", remember_username: "aldren", kestrine_token: null }]);
    assert.equal(page.g("token"), null);
    assert.equal(page.$("loginUser").value, "aldren");
    assert.equal(page.document.activeElement, page.$("loginPass"));
    page.close();
  }
});

test("after a sign-in the wizard opens instead of the main screen when the folder is not a valid client", async () => {
  const rows = [
    [{ client_dir: null }, null, 0],
    [{ client_dir: "" }, null, 0],
    [{}, { valid: false, has_wow_exe: true, has_data_dir: false }, 1],
    [{}, () => Promise.reject("validate: boom"), 1],
    [{}, null, 1],
  ];
  for (const [config, status, checks] of rows) {
    const page = await openPage(signedIn({ config, commands: { validate_client: status } }));
    assert.equal(page.$("app").classList.contains("active"), false, JSON.stringify(config));
    assert.equal(page.$("curtain").hidden, true);
    assert.equal(page.bridge.callsOf("validate_client").length >= checks, true);
    assert.equal(page.api.requests.filter((r) => r.url === DUSK_URL && r.key !== "duskmere/clientManifest").length, 0,
      "no dashboard fill behind the wizard");
    page.close();
  }
});

test("the sign-out link signs out and keeps the remembered name", async () => {
  const page = await openPage(signedIn());
  const click = new page.window.MouseEvent("click", { bubbles: true, cancelable: true });
  page.$("logoutBtn").dispatchEvent(click);
  assert.equal(click.defaultPrevented, true);
  await page.settle();
  assert.ok(curtainShown(page));
  assert.equal(page.g("token"), null);
  assert.equal(page.g("username"), null);
  assert.deepEqual(setConfigs(page), [{ client_dir: "/games/wow", remember_username: "aldren", kestrine_token: null }]);
  assert.equal(page.$("loginUser").value, "aldren");
  assert.equal(page.document.activeElement, page.$("loginPass"));
  assert.equal(page.window.location.hash, "");
  page.close();
});

test("a failed settings write during sign-out leaves the main screen", async () => {
  const page = await openPage(signedIn({ commands: { set_config: () => Promise.reject("write config: denied") } }));
  page.click("logoutBtn");
  await page.settle();
  assert.ok(mainShown(page));
  assert.equal(page.g("token"), null);
  assert.equal(page.g("username"), null);
  assert.equal(page.errors.length, 0);
  page.close();
});

test("sign in again after a sign-out", async () => {
  const page = await openPage(signedIn({ api: { "kestrine/login": { success: true, token: "T-2" } } }));
  page.click("logoutBtn");
  await page.settle();
  await submit(page, "other", "pw", false);
  assert.ok(mainShown(page));
  assert.equal(page.text("whoName"), "other");
  assert.equal(page.g("token"), "T-2");
  assert.deepEqual(setConfigs(page).at(-1), { client_dir: "/games/wow", remember_username: null, kestrine_token: null });
  page.close();
});

test("every sign-out empties the password field, whatever caused it", async () => {
  const causes = [
    ["the sign-out link", (page) => page.click("logoutBtn")],
    ["an authentication error", (page) => {
      page.api.on("duskmere/news", { error: "session expired" });
      page.g("refreshNews")();
    }],
  ];
  for (const [name, signOut] of causes) {
    const page = await openPage(signedIn({ api: { "kestrine/login": { success: true, token: "T-2" } } }));
    page.click("logoutBtn");
    await page.settle();
    await submit(page, "aldren", "hunter2");
    assert.ok(mainShown(page), name);
    assert.equal(page.$("loginPass").value, "hunter2", "the field still holds it behind the main screen");
    signOut(page);
    await page.settle();
    assert.ok(curtainShown(page), name);
    assert.equal(page.$("loginPass").value, "", name);
    assert.equal(page.$("loginUser").value, "aldren", name);
    // Enter in the empty field sends nothing.
    const logins = page.api.requests.filter((r) => r.key === "kestrine/login").length;
    page.key("loginPass", "Enter");
    await page.settle();
    assert.equal(page.api.requests.filter((r) => r.key === "kestrine/login").length, logins, name);
    page.close();
  }
});

test("sign-in replies that parse but are no object: the steps' texts, null as a failure", async () => {
  const rows = [
    [raw(200, "[]"), "The seal rejects you."],
    [raw(200, "7"), "The seal rejects you."],
    [raw(200, '"granted"'), "The seal rejects you."],
    [raw(200, "null"), "The aether is silent."],
  ];
  for (const [reply, line] of rows) {
    const page = await openPage({ api: { "kestrine/login": reply } });
    await submit(page, "aldren", "pw");
    assert.equal(page.text("loginErr"), line, reply.text);
    assert.ok(curtainShown(page));
    assert.deepEqual(page.errors, []);
    page.close();
  }
});
