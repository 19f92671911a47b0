// Markup in every reply text field shows as text and runs nothing; replies of
// the wrong shape give the failure texts and no uncaught error.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { openPage, signedIn, raw, HOSTILE, assertInert } = require("./harness");

const hostileTask = (fields) => Object.assign({
  key: HOSTILE, title: HOSTILE, desc: HOSTILE, progress: HOSTILE, goal: HOSTILE,
  claimed: false, claimable: true, rewardLabel: HOSTILE, cycle: "daily",
}, fields);

const HOSTILE_API = {
  "kestrine/checkToken": { success: true, username: HOSTILE },
  "duskmere/status": {
    playersOnline: HOSTILE, totalCharacters: HOSTILE,
    realms: [
      { realmId: HOSTILE, name: HOSTILE, online: true, uptimeSec: HOSTILE },
      { realmId: 1, name: HOSTILE, online: false, uptimeSec: 7200 },
    ],
  },
  "duskmere/news": { items: [{ title: HOSTILE, author: HOSTILE, postedAt: HOSTILE, body: HOSTILE + "\n" + HOSTILE }] },
  "duskmere/roster": {
    characters: [
      { name: HOSTILE, race: HOSTILE, classId: HOSTILE, level: HOSTILE, totalHonorableKills: HOSTILE, online: true, accountName: HOSTILE },
      { name: HOSTILE, race: 1, classId: 1, level: 60, online: HOSTILE },
    ],
  },
  "duskmere/myAccounts": { accounts: [{ id: 5 }] },
  "duskmere/coinTasks": {
    balance: HOSTILE, weeklyCapEarned: HOSTILE, weeklyCapMax: HOSTILE,
    tasks: [hostileTask(), hostileTask({ key: HOSTILE + "_gold" }), hostileTask({ claimed: true }), hostileTask({ cycle: "lifetime", key: "level_" + HOSTILE })],
  },
  "duskmere/claimCoinTask": { error: HOSTILE },
};

test("markup in every text field of every reply is shown as text", async () => {
  const page = await openPage(signedIn({ api: HOSTILE_API }));
  assert.ok(page.$("app").classList.contains("active"));
  assertInert(page);
  assert.equal(page.text("whoName"), HOSTILE);
  assert.equal(page.text("statOnline"), HOSTILE);
  assert.equal(page.text("topbarCoins"), HOSTILE);
  assert.equal(page.text("tasksCap"), `Weekly cap ${HOSTILE}/${HOSTILE}`);
  assert.equal(page.$("realmStatusGrid").querySelectorAll(".realm-card").length, 2);
  assert.equal(page.$("realmStatusGrid").querySelector(".realm-name").textContent, HOSTILE);
  const news = page.$("newsList").querySelector(".news-item");
  assert.equal(news.querySelector("h3").textContent, HOSTILE);
  assert.equal(news.querySelector(".news-body").textContent, HOSTILE + HOSTILE);
  const row = page.$("rosterList").querySelector(".roster-row");
  assert.equal(row.querySelector(".roster-name").textContent, HOSTILE);
  assert.equal(row.querySelector(".roster-acct").textContent, HOSTILE);
  assert.equal(row.querySelector(".roster-sub").textContent, `Race ${HOSTILE} Class ${HOSTILE}`);
  assert.equal(row.querySelector(".roster-sub .cls"), null);
  assert.equal(row.querySelector(".roster-lvl").textContent, HOSTILE + "lvl");
  assert.equal(row.querySelector(".roster-hk").textContent, "0HK");
  const task = page.$("tasksList").querySelector(".task-row");
  assert.equal(task.querySelector(".task-title").textContent, HOSTILE);
  assert.equal(task.querySelector(".task-desc").textContent, HOSTILE);
  assert.equal(task.querySelector(".task-reward").textContent, HOSTILE);
  assert.equal(task.querySelector(".task-progress-label").textContent, `${HOSTILE} / ${HOSTILE}`);
  assert.equal(task.querySelector(".task-progress-fill").style.width, "0%");
  const claim = task.querySelector(".task-claim");
  assert.equal(claim.dataset.task, HOSTILE);
  assert.deepEqual([...claim.attributes].map((a) => a.name), ["type", "class", "data-task"]);
  assert.equal(page.$("tasksList").querySelectorAll(".task-row")[1].querySelector(".task-progress-label").textContent, "0s / 0s");

  claim.click();
  await page.settle();
  assert.equal(page.api.requests.at(-1).json.taskKey, HOSTILE);
  assert.deepEqual(page.bridge.alerts, [HOSTILE]);
  assertInert(page);
  page.close();
});

test("markup in error texts is shown as text", async () => {
  const page = await openPage(signedIn({
    api: {
      "duskmere/news": { error: HOSTILE },
      "duskmere/roster": { error: { message: HOSTILE } },
      "duskmere/myAccounts": { accounts: [{ id: 5 }] },
      "duskmere/coinTasks": { error: HOSTILE },
    },
  }));
  assert.equal(page.text("newsList"), HOSTILE);
  assert.equal(page.text("rosterList"), HOSTILE);
  assert.equal(page.text("tasksList"), HOSTILE);
  assertInert(page);
  page.close();

  const signIn = await openPage({ api: { "kestrine/login": { success: false, error: HOSTILE } } });
  signIn.$("loginUser").value = "a";
  signIn.$("loginPass").value = "b";
  signIn.click("loginBtn");
  await signIn.settle();
  assert.equal(signIn.text("loginErr"), HOSTILE);
  assertInert(signIn);
  signIn.close();
});

// Replies of the wrong shape for each endpoint, then a good one: the page keeps working.
const WRONG_SHAPES = [raw(200, "not json"), raw(200, "null"), raw(200, "7"), raw(200, "[]"), {}, { realms: 5, items: 5, characters: 5, accounts: 5, tasks: 5 },
  { realms: [null, 3, "x"], items: [null, 3, "x"], characters: [null, 3, "x"], accounts: [null], tasks: [null, 3, "x"] },
  { realms: null, items: null, characters: null, accounts: null, tasks: null }];

test("replies of the wrong shape: failure texts, no uncaught error, later replies still shown", async () => {
  const page = await openPage(signedIn({ api: { "duskmere/myAccounts": { accounts: [{ id: 5 }] } } }));
  for (const reply of WRONG_SHAPES) {
    for (const endpoint of ["status", "news", "roster", "coinTasks", "myAccounts"]) page.api.on("duskmere/" + endpoint, reply);
    for (const fill of ["refreshStatus", "refreshNews", "refreshRoster", "refreshTasks"]) await page.g(fill)();
    assert.deepEqual(page.errors, [], JSON.stringify(reply));
  }
  page.api.on("duskmere/news", { items: [{ title: "Back" }] });
  page.api.on("duskmere/roster", { characters: [{ name: "Again" }] });
  page.api.on("duskmere/status", { playersOnline: 3, realms: [{ realmId: 1, name: "Up", online: true }] });
  page.api.on("duskmere/coinTasks", { balance: 1, tasks: [{ title: "Task", cycle: "daily" }] });
  for (const fill of ["refreshStatus", "refreshNews", "refreshRoster", "refreshTasks"]) await page.g(fill)();
  assert.equal(page.$("newsList").querySelector("h3").textContent, "Back");
  assert.equal(page.$("rosterList").querySelector(".roster-name").textContent, "Again");
  assert.equal(page.$("realmStatusGrid").querySelector(".realm-name").textContent, "Up");
  assert.equal(page.$("tasksList").querySelector(".task-title").textContent, "Task");
  assert.deepEqual(page.errors, []);
  page.close();
});

test("list entries that are not objects render as blank rows", async () => {
  const page = await openPage(signedIn({
    api: {
      "duskmere/news": { items: [null, 5, { title: "Real" }] },
      "duskmere/roster": { characters: [null, "x", { name: "Real" }] },
      "duskmere/status": { realms: [null, { realmId: 1, name: "Real", online: true }] },
    },
  }));
  assert.equal(page.$("newsList").querySelectorAll(".news-item").length, 3);
  assert.equal(page.$("rosterList").querySelectorAll(".roster-row").length, 3);
  assert.deepEqual([...page.$("realmStatusGrid").querySelectorAll(".realm-name")].map((e) => e.textContent), ["", "Real"]);
  assert.deepEqual(page.errors, []);
  page.close();
});
