// Realm status cards, stat pills, news, roster and the card tabs.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { openPage, signedIn, netError, raw } = require("./harness");

const open = (api) => openPage(signedIn({ api }));
const texts = (page, selector) => [...page.document.querySelectorAll(selector)].map((e) => e.textContent);

test("status: pills and one card per realm sorted by id", async () => {
  const page = await open({
    "duskmere/status": {
      playersOnline: 137,
      totalCharacters: 4211,
      realms: [
        { realmId: 2, name: "DU5KM3R3", online: false, uptimeSec: 7200 },
        { realmId: 1, name: "Duskmere", online: true, uptimeSec: 0 },
        { realmId: 3, name: "Old", online: false, uptimeSec: 0 },
        { realmId: 4, name: "Up", online: true, uptimeSec: 90061 },
      ],
    },
  });
  assert.equal(page.text("statOnline"), "137");
  assert.equal(page.text("statChars"), "4211");
  const cards = [...page.$("realmStatusGrid").children];
  const seen = cards.map((c) => ({
    cls: c.className,
    name: c.querySelector(".realm-name").textContent,
    status: c.querySelector(".realm-status-text").textContent,
    stale: !!c.querySelector(".realm-status-text .realm-stale"),
    uptime: c.querySelector(".realm-uptime").textContent,
    label: c.querySelector(".realm-uptime .uptime-lbl")?.textContent ?? null,
    dot: !!c.querySelector(".realm-dot"),
  }));
  assert.deepEqual(seen, [
    { cls: "realm-card online", name: "Duskmere", status: "Online", stale: false, uptime: "—", label: null, dot: true },
    { cls: "realm-card offline", name: "DU5KM3R3", status: "Offline stale", stale: true, uptime: "2hlast seen", label: "last seen", dot: true },
    { cls: "realm-card offline", name: "Old", status: "Offline", stale: false, uptime: "—", label: null, dot: true },
    { cls: "realm-card online", name: "Up", status: "Online", stale: false, uptime: "1d 1huptime", label: "uptime", dot: true },
  ]);
  page.close();
});

test("status: an empty list empties the grid; no list leaves the cards; failures change nothing", async () => {
  const page = await open({ "duskmere/status": { playersOnline: 1, totalCharacters: 2, realms: [{ realmId: 1, name: "A", online: true, uptimeSec: 5 }] } });
  const refresh = page.g("refreshStatus");
  assert.equal(page.$("realmStatusGrid").children.length, 1);

  page.api.on("duskmere/status", { playersOnline: 3, totalCharacters: 4, realms: "not a list" });
  await refresh();
  assert.deepEqual([page.text("statOnline"), page.text("statChars"), page.$("realmStatusGrid").children.length], ["3", "4", 1]);

  for (const bad of [netError("Load failed"), raw(200, "<html>"), { error: "Realm database offline" }]) {
    page.api.on("duskmere/status", bad);
    await refresh();
    assert.deepEqual([page.text("statOnline"), page.text("statChars"), page.$("realmStatusGrid").children.length], ["3", "4", 1]);
  }

  page.api.on("duskmere/status", { realms: [] });
  await refresh();
  assert.equal(page.$("realmStatusGrid").innerHTML, "");
  assert.equal(page.text("statOnline"), "—", "an absent count shows the dash");
  assert.equal(page.errors.length, 0);
  page.close();
});

test("news: one item per entry in reply order, line breaks kept, markup as text", async () => {
  const page = await open({
    "duskmere/news": {
      items: [
        { title: "Second <b>", author: "Mereth", postedAt: 1700000000, body: "line one\nline <two>\r\nthree" },
        { title: "First", author: "Oren", postedAt: 0, body: "" },
      ],
    },
  });
  const items = [...page.$("newsList").querySelectorAll("article.news-item")];
  assert.equal(items.length, 2);
  assert.equal(items[0].querySelector("h3").textContent, "Second <b>");
  assert.equal(items[0].querySelector(".meta").textContent, "Mereth · " + page.g("formatTime")(1700000000));
  assert.equal(items[1].querySelector(".meta").textContent, "Oren · —");
  const body = items[0].querySelector(".news-body");
  assert.equal(body.querySelectorAll("br").length, 2);
  assert.equal(body.textContent, "line oneline <two>three");
  assert.equal(body.querySelectorAll("*:not(br)").length, 0);
  page.close();
});

test("news: empty and failed fills", async () => {
  const rows = [
    [{ items: [] }, "The scribes are silent."],
    [{}, "The scribes are silent."],
    [{ items: null }, "The scribes are silent."],
    [{ items: 12 }, "The scribes are silent."],
    // Replies that parse but are no object have no items either.
    [raw(200, "[]"), "The scribes are silent."],
    [raw(200, "[1,2]"), "The scribes are silent."],
    [raw(200, "5"), "The scribes are silent."],
    [raw(200, '"news"'), "The scribes are silent."],
    [raw(200, "null"), "reply is not a JSON object"],
    [{ error: "The archive is sealed" }, "The archive is sealed"],
    [netError("Load failed"), "Load failed"],
  ];
  const page = await open({});
  for (const [reply, text] of rows) {
    page.api.on("duskmere/news", reply);
    await page.g("refreshNews")();
    const list = page.$("newsList");
    assert.equal(list.children.length, 1);
    assert.equal(list.firstElementChild.className, "empty");
    assert.equal(list.textContent, text, JSON.stringify(reply));
  }
  page.api.on("duskmere/news", raw(200, "not json"));
  await page.g("refreshNews")();
  assert.ok(page.text("newsList").length > 0, "the parser's own message");
  page.close();
});

test("roster: rows in reply order with dot, account, race and class, level and kills", async () => {
  const page = await open({
    "duskmere/roster": {
      characters: [
        { name: "Thalindra", race: 4, classId: 11, level: 60, totalHonorableKills: 12000, online: true, accountName: "thal" },
        { name: "Grumsh", race: 11, classId: 6, level: 7, online: false },
        { name: "Vesper", race: 5, classId: 9, level: 33, totalHonorableKills: 0, online: false, accountName: null },
      ],
    },
  });
  const list = page.$("rosterList");
  assert.ok(list.classList.contains("populated"));
  const rows = [...list.querySelectorAll(".roster-row")];
  const seen = rows.map((r) => ({
    cls: r.className,
    dot: r.querySelector(".roster-dot").className + " " + r.querySelector(".roster-dot").title,
    acct: r.querySelector(".roster-acct")?.textContent ?? null,
    name: r.querySelector(".roster-name").textContent,
    sub: r.querySelector(".roster-sub").textContent,
    cls2: r.querySelector(".roster-sub .cls")?.getAttribute("style") ?? null,
    lvl: r.querySelector(".roster-lvl").textContent,
    hk: r.querySelector(".roster-hk").textContent,
  }));
  const grouped = (12000).toLocaleString();
  assert.deepEqual(seen, [
    { cls: "roster-row is-online", dot: "roster-dot roster-dot-on Online", acct: "thal", name: "Thalindra", sub: "Night Elf Druid", cls2: "color: #FF7D0A", lvl: "60lvl", hk: grouped + "HK" },
    { cls: "roster-row", dot: "roster-dot roster-dot-off Offline", acct: null, name: "Grumsh", sub: "Race 11 Class 6", cls2: null, lvl: "7lvl", hk: "0HK" },
    { cls: "roster-row", dot: "roster-dot roster-dot-off Offline", acct: null, name: "Vesper", sub: "Undead Warlock", cls2: "color: #9482C9", lvl: "33lvl", hk: "0HK" },
  ]);
  // The account column comes before the name block.
  assert.deepEqual([...rows[0].children].map((c) => c.className),
    ["roster-dot roster-dot-on", "roster-acct", "roster-meta", "roster-lvl", "roster-hk"]);
  page.close();
});

test("roster: 200 characters are all shown, set in one step", async () => {
  const characters = Array.from({ length: 200 }, (_, i) => ({ name: "C" + i, race: 1, classId: 1, level: 60, online: false }));
  const page = await open({ "duskmere/roster": { characters } });
  assert.equal(page.$("rosterList").querySelectorAll(".roster-row").length, 200);
  assert.equal(page.api.requests.find((r) => r.key === "duskmere/roster").json.limit, 200);
  page.close();
});

test("roster: empty and failed fills drop the populated style", async () => {
  const rows = [
    [{ characters: [] }, "No characters on the realm yet."],
    [{ characters: null }, "No characters on the realm yet."],
    [{ characters: { a: 1 } }, "No characters on the realm yet."],
    [raw(200, "[]"), "No characters on the realm yet."],
    [raw(200, "0"), "No characters on the realm yet."],
    [raw(200, "null"), "reply is not a JSON object"],
    [{ error: "Armory closed" }, "Armory closed"],
    [netError("Load failed"), "Load failed"],
  ];
  const page = await open({ "duskmere/roster": { characters: [{ name: "A" }] } });
  for (const [reply, text] of rows) {
    page.$("rosterList").classList.add("populated");
    page.api.on("duskmere/roster", reply);
    await page.g("refreshRoster")();
    const list = page.$("rosterList");
    assert.equal(list.classList.contains("populated"), false);
    assert.equal(list.querySelector(".empty").textContent, text);
    assert.equal(list.textContent, text);
  }
  page.close();
});

test("card tabs switch panes and never refetch", async () => {
  const page = await open({ "duskmere/news": { items: [{ title: "N" }] }, "duskmere/roster": { characters: [{ name: "R" }] } });
  const state = () => ({
    tabs: [...page.document.querySelectorAll(".tabbed-card .tab")].filter((t) => t.classList.contains("active")).map((t) => t.dataset.tab),
    panes: [...page.document.querySelectorAll(".tabbed-card .tab-pane")].filter((p) => p.classList.contains("active")).map((p) => p.id),
  });
  assert.deepEqual(state(), { tabs: ["news"], panes: ["tabNews"] });
  const before = page.api.requests.length;
  const tab = (name) => page.document.querySelector(`.tabbed-card .tab[data-tab="${name}"]`);
  assert.deepEqual(texts(page, ".tabbed-card .tab"), ["Tidings", "Roster", "Tweaks"]);
  tab("roster").click();
  assert.deepEqual(state(), { tabs: ["roster"], panes: ["tabRoster"] });
  tab("tweaks").click();
  assert.deepEqual(state(), { tabs: ["tweaks"], panes: ["tabTweaks"] });
  tab("news").click();
  assert.deepEqual(state(), { tabs: ["news"], panes: ["tabNews"] });
  await page.settle();
  assert.equal(page.api.requests.length, before);
  assert.equal(page.$("newsList").querySelector("h3").textContent, "N");
  assert.equal(page.$("rosterList").querySelector(".roster-name").textContent, "R");
  page.close();
});

test("the main screen fills once at sign-in, each fill a separate request", async () => {
  const page = await open({ "duskmere/status": {}, "duskmere/news": {}, "duskmere/roster": {} });
  const keys = page.api.requests.map((r) => r.key);
  for (const key of ["duskmere/status", "duskmere/news", "duskmere/roster", "duskmere/myAccounts"]) {
    assert.equal(keys.filter((k) => k === key).length, 1, key);
  }
  page.close();
});

test("the Play glow and the online pulse step through their levels, and rest while the window is blurred", async () => {
  const page = await open({ "duskmere/status": { realms: [{ realmId: 1, name: "Up", online: true }, { realmId: 2, name: "Down", online: false }] } });
  const W = page.window;
  let focused = true;
  W.document.hasFocus = () => focused;
  W.dispatchEvent(new W.Event("focus"));
  const levels = () => [page.$("playBtn").dataset.level, ...[...page.document.querySelectorAll(".realm-dot")].map((d) => d.dataset.level)];
  const seen = new Set();
  for (let i = 0; i < 30; i++) {
    await new Promise((r) => setTimeout(r, 100));
    seen.add(levels().join(","));
  }
  const play = new Set([...seen].map((s) => s.split(",")[0]));
  const online = new Set([...seen].map((s) => s.split(",")[1]));
  assert.deepEqual([...play].sort(), ["0", "1", "2"], "the glow's levels within one period");
  assert.deepEqual([...online].sort(), ["0", "1", "2"], "the pulse's levels within one period");
  assert.ok([...seen].every((s) => s.split(",")[2] === ""), "an offline dot does not pulse");
  focused = false;
  W.dispatchEvent(new W.Event("blur"));
  await new Promise((r) => setTimeout(r, 700));
  const still = levels().join(",");
  await new Promise((r) => setTimeout(r, 1400));
  assert.equal(levels().join(","), still, "no step while blurred");
  focused = true;
  W.dispatchEvent(new W.Event("focus"));
  const after = new Set();
  for (let i = 0; i < 14; i++) {
    await new Promise((r) => setTimeout(r, 100));
    after.add(levels().join(","));
  }
  assert.ok(after.size > 1, "steps again once focused");
  page.close();
});
