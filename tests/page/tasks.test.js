// The coin tasks card: account, cap, balance, buckets, tabs and claims.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { openPage, signedIn, netError, deferred } = require("./harness");

const task = (fields) => Object.assign({ key: "k", title: "T", desc: "D", progress: 0, goal: 1, claimed: false, claimable: false, rewardLabel: "10", cycle: "daily" }, fields);
const tasksReply = (tasks, extra) => Object.assign({ balance: 340, weeklyCapEarned: 95, weeklyCapMax: 175, tasks }, extra);
const open = (api) => openPage(signedIn({ api: Object.assign({ "duskmere/myAccounts": { accounts: [{ id: 4242 }, { id: 9 }] } }, api) }));

const list = (page) => page.$("tasksList");
const activeCycle = (page) => ({
  tab: [...list(page).querySelectorAll(".task-tab.active")].map((t) => t.dataset.cycle),
  pane: [...list(page).querySelectorAll(".task-pane.active")].map((p) => p.dataset.cycle),
});
const paneTitles = (page, cycle) => [...list(page).querySelectorAll(`.task-pane[data-cycle="${cycle}"] .task-title`)].map((t) => t.textContent);
const tab = (page, cycle) => list(page).querySelector(`.task-tab[data-cycle="${cycle}"]`);

test("first render: account, cap, balance, three panes then the tab strip, daily active", async () => {
  const page = await open({ "duskmere/coinTasks": tasksReply([task({ title: "A" })]) });
  assert.equal(page.text("tasksAccount"), "Account: #4242");
  assert.equal(page.text("tasksCap"), "Weekly cap 95/175");
  assert.equal(page.text("topbarCoins"), "340");
  assert.equal(list(page).classList.contains("empty"), false);
  assert.deepEqual([...list(page).children].map((c) => c.className + " " + (c.dataset.cycle || "")), [
    "task-pane active daily", "task-pane weekly", "task-pane lifetime", "task-tabs ",
  ]);
  assert.deepEqual([...list(page).querySelectorAll(".task-tab")].map((t) => t.textContent), ["Daily", "Weekly", "Lifetime"]);
  assert.deepEqual(activeCycle(page), { tab: ["daily"], pane: ["daily"] });
  assert.deepEqual([...list(page).querySelectorAll(".task-pane .empty")].map((e) => e.textContent), ["No weekly tasks.", "Level up to unlock milestones."]);
  const body = page.api.requests.find((r) => r.key === "duskmere/coinTasks").body;
  assert.equal(body, '{"request":"coinTasks","token":"tok","accountId":4242,"realmId":1}');
  page.close();
});

test("buckets by cycle in any case, reply order kept, milestones sorted by level", async () => {
  const page = await open({
    "duskmere/coinTasks": tasksReply([
      task({ title: "d1", cycle: "daily" }),
      task({ title: "w1", cycle: "Weekly" }),
      task({ title: "L10", key: "level_10", cycle: "lifetime" }),
      task({ title: "m1", cycle: "monthly" }),
      task({ title: "d2", cycle: "DAILY" }),
      task({ title: "L2", key: "level_2", cycle: "LIFETIME" }),
      task({ title: "none" , cycle: undefined }),
      task({ title: "Lx", key: "milestone", cycle: "lifetime" }),
      task({ title: "L60", key: "level_60", cycle: "lifetime" }),
      task({ title: "Lbad", key: "level_6x", cycle: "lifetime" }),
      task({ title: "num", cycle: 3 }),
      null,
      task({ title: "w2", cycle: "weekly" }),
    ]),
  });
  assert.deepEqual(paneTitles(page, "daily"), ["d1", "d2"]);
  assert.deepEqual(paneTitles(page, "weekly"), ["w1", "w2"]);
  assert.deepEqual(paneTitles(page, "lifetime"), ["Lx", "Lbad", "L2", "L10", "L60"]);
  assert.equal(page.errors.length, 0);
  page.close();
});

test("task rows: percentage, fill, label, reward, claim state", async () => {
  const rows = [
    // [task, width, fill, label, action]
    [{ progress: 0, goal: 0 }, "0%", "filled-progress", "0 / 0", "button:disabled"],
    [{ progress: 150, goal: 100 }, "100%", "filled-ready", "150 / 100", "button:disabled"],
    [{ progress: 1, goal: 200 }, "1%", "filled-progress", "1 / 200", "button:disabled"],
    [{ progress: 1, goal: 201 }, "0%", "filled-progress", "1 / 201", "button:disabled"],
    [{ progress: 3, goal: 3, claimable: true }, "100%", "filled-ready", "3 / 3", "button:enabled"],
    [{ progress: 3, goal: 3, claimed: true }, "100%", "filled-claimed", "3 / 3", "claimed"],
    [{ progress: 0, goal: 0, claimed: true }, "0%", "filled-claimed", "0 / 0", "claimed"],
    [{ key: "daily_gold", progress: 123456, goal: 1000000 }, "12%", "filled-progress", "12g34s / 100g", "button:disabled"],
    [{ progress: -5, goal: 10 }, "0%", "filled-progress", "-5 / 10", "button:disabled"],
    [{ progress: "x", goal: 10 }, "0%", "filled-progress", "x / 10", "button:disabled"],
  ];
  const page = await open({ "duskmere/coinTasks": tasksReply(rows.map(([fields], i) => task(Object.assign({ title: "t" + i }, fields)))) });
  const seen = [...list(page).querySelectorAll('.task-pane[data-cycle="daily"] .task-row')].map((row) => {
    const fill = row.querySelector(".task-progress-fill");
    const button = row.querySelector("button.task-claim");
    return [
      fill.style.width,
      [...fill.classList].filter((c) => c !== "task-progress-fill").join(" "),
      row.querySelector(".task-progressbar .task-progress-label").textContent,
      button ? "button:" + (button.disabled ? "disabled" : "enabled") : row.querySelector(".task-claimed").textContent === "✓ claimed" ? "claimed" : "?",
    ];
  });
  assert.deepEqual(seen, rows.map((r) => r.slice(1)));
  const first = list(page).querySelector(".task-row");
  assert.deepEqual([...first.children].map((c) => c.className), ["task-meta", "task-side"]);
  assert.deepEqual([...first.querySelector(".task-meta").children].map((c) => c.className), ["task-title", "task-desc", "task-progressbar"]);
  assert.equal(first.querySelector(".task-reward").textContent, "10");
  assert.ok(first.querySelector(".task-reward .coin-icon"));
  assert.equal(first.querySelector(".task-claim").dataset.task, "k");
  assert.equal(first.querySelector(".task-claim").textContent, "Claim");
  page.close();
});

test("a claimable task marks its tab with the dot, active or not", async () => {
  const page = await open({
    "duskmere/coinTasks": tasksReply([
      task({ cycle: "daily", claimable: false }),
      task({ cycle: "weekly", claimable: true }),
    ]),
  });
  assert.deepEqual(["daily", "weekly", "lifetime"].map((c) => tab(page, c).classList.contains("has-claimable")), [false, true, false]);
  page.close();
});

test("the active tab stays through a realm change and a claim", async () => {
  const page = await open({
    "duskmere/coinTasks": (body) => tasksReply([task({ title: "w" + body.realmId, cycle: "weekly", key: "wk", claimable: true })]),
    "duskmere/claimCoinTask": {},
  });
  tab(page, "weekly").click();
  assert.deepEqual(activeCycle(page), { tab: ["weekly"], pane: ["weekly"] });
  const select = page.$("tasksRealm");
  select.value = "2";
  select.dispatchEvent(new page.window.Event("change"));
  await page.settle();
  assert.deepEqual(paneTitles(page, "weekly"), ["w2"]);
  assert.deepEqual(activeCycle(page), { tab: ["weekly"], pane: ["weekly"] });

  list(page).querySelector(".task-claim").click();
  await page.settle();
  const claim = page.api.requests.find((r) => r.key === "duskmere/claimCoinTask");
  assert.equal(claim.body, '{"request":"claimCoinTask","token":"tok","accountId":4242,"realmId":2,"taskKey":"wk"}');
  assert.equal(page.api.requests.filter((r) => r.key === "duskmere/coinTasks").length, 3);
  assert.deepEqual(activeCycle(page), { tab: ["weekly"], pane: ["weekly"] });
  assert.equal(page.api.requests.filter((r) => r.key === "duskmere/myAccounts").length, 1, "the account is remembered");
  page.close();
});

test("a realm select value that is no number counts as realm 1", async () => {
  const page = await open({ "duskmere/coinTasks": tasksReply([]) });
  for (const value of ["abc", "0", ""]) {
    page.$("tasksRealm").options[1].value = value;
    page.$("tasksRealm").selectedIndex = 1;
    await page.g("refreshTasks")();
    assert.equal(page.api.requests.at(-1).json.realmId, 1, value);
  }
  page.close();
});

test("a claim disables its button until it ends; a refused one alerts and enables it again", async () => {
  const pending = deferred();
  const page = await open({
    "duskmere/coinTasks": tasksReply([task({ key: "daily_bg", claimable: true })]),
    "duskmere/claimCoinTask": () => pending.promise,
  });
  const button = list(page).querySelector(".task-claim");
  button.click();
  await page.settle(3);
  assert.equal(button.disabled, true);
  pending.resolve({ error: "Already claimed today" });
  await page.settle();
  assert.deepEqual(page.bridge.alerts, ["Already claimed today"]);
  assert.equal(button.disabled, false);
  assert.equal(page.api.requests.filter((r) => r.key === "duskmere/coinTasks").length, 1, "no refresh after a refusal");
  page.close();
});

test("no game account, or a failed account request", async () => {
  for (const reply of [{ accounts: [] }, { accounts: null }, {}, { accounts: [{}] }, { accounts: [null] }, netError(), { error: "Database offline" }]) {
    const page = await openPage(signedIn({ api: { "duskmere/myAccounts": reply, "duskmere/coinTasks": tasksReply([]) } }));
    assert.equal(list(page).textContent, "No WoW account — make one to start earning.", JSON.stringify(reply));
    assert.ok(list(page).classList.contains("empty"));
    assert.equal(page.text("tasksAccount"), "Account: —");
    assert.equal(page.text("tasksCap"), "Weekly cap —/175");
    assert.equal(page.text("topbarCoins"), "—");
    assert.equal(page.api.requests.filter((r) => r.key === "duskmere/coinTasks").length, 0);
    page.close();
  }
});

test("a failed coinTasks replaces the list, keeps balance and cap; no tasks list keeps the list", async () => {
  const page = await open({ "duskmere/coinTasks": tasksReply([task({ title: "A" })]) });
  page.api.on("duskmere/coinTasks", { error: "Realm offline" });
  await page.g("refreshTasks")();
  assert.equal(list(page).textContent, "Realm offline");
  assert.ok(list(page).classList.contains("empty"));
  assert.equal(list(page).querySelector(".task-tab"), null);
  assert.deepEqual([page.text("tasksAccount"), page.text("tasksCap"), page.text("topbarCoins")], ["Account: #4242", "Weekly cap 95/175", "340"]);

  page.api.on("duskmere/coinTasks", tasksReply([task({ title: "B" })]));
  await page.g("refreshTasks")();
  page.api.on("duskmere/coinTasks", { balance: 5, weeklyCapEarned: 6, weeklyCapMax: 7, tasks: 3 });
  await page.g("refreshTasks")();
  assert.deepEqual([page.text("tasksCap"), page.text("topbarCoins")], ["Weekly cap 6/7", "5"]);
  assert.deepEqual(paneTitles(page, "daily"), ["B"]);
  page.close();
});

test("signing out resets the card; the next user sees their own account", async () => {
  let accounts = { accounts: [{ id: 1 }] };
  const page = await open({
    "duskmere/myAccounts": () => accounts,
    "duskmere/coinTasks": (body) => tasksReply([task({ title: "acct" + body.accountId })]),
    "kestrine/login": { success: true, token: "T2" },
  });
  assert.equal(page.text("tasksAccount"), "Account: #1");
  page.click("logoutBtn");
  await page.settle();
  assert.deepEqual([page.text("tasksAccount"), page.text("tasksCap"), page.text("topbarCoins"), list(page).textContent],
    ["Account: —", "Weekly cap —/175", "—", "Loading…"]);
  assert.ok(list(page).classList.contains("empty"));
  assert.equal(page.g("_firstAccountId"), 0);

  accounts = { accounts: [{ id: 2 }] };
  page.$("loginUser").value = "second";
  page.$("loginPass").value = "pw";
  page.click("loginBtn");
  await page.settle();
  assert.equal(page.text("tasksAccount"), "Account: #2");
  assert.deepEqual(paneTitles(page, "daily"), ["acct2"]);
  page.close();
});

test("a refresh begun before a sign-out does not bring back the previous account", async () => {
  const held = deferred();
  let first = true;
  const page = await open({
    "duskmere/myAccounts": () => (first ? ((first = false), held.promise) : { accounts: [{ id: 2 }] }),
    "duskmere/coinTasks": (body) => tasksReply([task({ title: "acct" + body.accountId })]),
    "kestrine/login": { success: true, token: "T2" },
  });
  page.click("logoutBtn");
  await page.settle();
  page.$("loginUser").value = "second";
  page.$("loginPass").value = "pw";
  page.click("loginBtn");
  await page.settle();
  held.resolve({ accounts: [{ id: 1 }] });
  await page.settle();
  assert.equal(page.text("tasksAccount"), "Account: #2");
  assert.equal(page.g("_firstAccountId"), 2);
  assert.deepEqual(paneTitles(page, "daily"), ["acct2"]);
  page.close();
});

test("account ids: finite non-zero numbers and texts of digits count, nothing else", async () => {
  const rows = [
    [7, 7], ["7", 7], ["0042", 42], [-3, -3], [2.5, 2.5],
    ["0", 0], [0, 0], ["", 0], [" 7", 0], ["7a", 0], ["-7", 0], ["1e3", 0], ["0x1f", 0], [true, 0], [null, 0], [[7], 0], [{}, 0],
  ];
  for (const [id, counted] of rows) {
    const page = await openPage(signedIn({ api: { "duskmere/myAccounts": { accounts: [{ id }] }, "duskmere/coinTasks": tasksReply([task({ title: "A" })]) } }));
    const asked = page.api.requests.filter((r) => r.key === "duskmere/coinTasks").map((r) => r.json.accountId);
    if (counted) {
      assert.deepEqual(asked, [counted], JSON.stringify(id));
      assert.equal(page.text("tasksAccount"), "Account: #" + counted);
      assert.deepEqual(paneTitles(page, "daily"), ["A"]);
    } else {
      assert.deepEqual(asked, [], JSON.stringify(id));
      assert.equal(list(page).textContent, "No WoW account — make one to start earning.", JSON.stringify(id));
    }
    page.close();
  }
});
