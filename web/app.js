// The launcher page's script: sign-in, dashboard, coin tasks, Play, settings,
// tweaks, install wizard and update banner. Plain script, no build step; every
// named function and constant is a global of the page.
"use strict";

// ---- Error handler ----

// Set when the page has no native bridge: its message stays in loginErr.
let bridgeMissing = false;

window.addEventListener("error", (event) => {
  if (bridgeMissing) return;
  const line = document.getElementById("loginErr");
  if (!line) return;
  const error = event.error;
  const message = (error && typeof error === "object" && error.message) || event.message || "unknown";
  line.textContent = "JS error: " + message;
});

// ---- Native bridge ----

if (!window.nativeBridge) {
  bridgeMissing = true;
  const tell = () => {
    const line = document.getElementById("loginErr");
    if (line) line.textContent = "Native bridge missing — launcher is broken.";
  };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", tell);
  else tell();
  throw new Error("native bridge not available");
}

const bridge = window.nativeBridge;
const invoke = bridge.invoke;

// ---- Service addresses and page state ----

// Hosts are build settings, substituted when the page is embedded or served.
const DUSK_API = "https://@API_HOST@/duskmere";
const KESTRINE_API = "https://@API_HOST@/kestrine";
const WEBSITE = "https://@WEBSITE_HOST@";

let cfg = {};
let token = null;
let username = null;

const $ = (id) => document.getElementById(id);

// ---- Service protocol ----

// Server API error texts that mean the sign-in is no longer accepted.
const AUTH_PATTERN = /auth|session|invalid/i;

async function rpc(url, request, fields) {
  const body = JSON.stringify(Object.assign({ request }, fields));
  const response = await fetch(url, { method: "POST", body });
  const reply = await response.json();
  // Every reply is one object; anything else would break each caller's reads.
  if (reply === null || typeof reply !== "object" || Array.isArray(reply)) {
    throw new TypeError("reply is not a JSON object");
  }
  return reply;
}

function errMsg(e) {
  if (!e) return "";
  if (typeof e === "string") return e;
  if (typeof e === "object" && e.message) return String(e.message);
  let text;
  try { text = JSON.stringify(e); } catch (_) { text = undefined; }
  return typeof text === "string" ? text : String(e);
}

async function duskApi(request, fields) {
  const reply = await rpc(DUSK_API, request, Object.assign({ token }, fields));
  if (reply.error) {
    const message = errMsg(reply.error);
    if (AUTH_PATTERN.test(message)) logout().catch(() => {});
    throw new Error(message);
  }
  return reply;
}

function kestrineApi(request, fields) {
  return rpc(KESTRINE_API, request, fields);
}

// ---- Settings mirror ----

async function loadConfig() {
  const reply = await invoke("get_config");
  cfg = reply && typeof reply === "object" && !Array.isArray(reply) ? reply : {};
}

function saveConfig() {
  return invoke("set_config", { cfg });
}

// ---- Sign-in and screens ----

async function showApp() {
  $("curtain").hidden = true;
  let needsWizard = !cfg.client_dir;
  if (!needsWizard) {
    try {
      const status = await invoke("validate_client", { clientDir: cfg.client_dir });
      needsWizard = !(status && status.valid === true);
    } catch (_) {
      needsWizard = true;
    }
  }
  if (needsWizard) {
    startInstallWizard();
    return;
  }
  openMainScreen();
}

// The main screen and its fills, in this order; shared by showApp and the
// install wizard's Continue.
function openMainScreen() {
  $("app").classList.add("active");
  $("whoName").textContent = username || "";
  loadTweaksUi();
  refreshStatus();
  refreshNews();
  refreshRoster();
  refreshPlayState();
  refreshTasks();
  checkLauncherUpdate();
}

function showCurtain() {
  $("app").classList.remove("active");
  $("curtain").hidden = false;
  $("loginErr").textContent = "";
  if (cfg.remember_username) {
    $("loginUser").value = String(cfg.remember_username);
    $("loginPass").focus();
  } else {
    $("loginUser").focus();
  }
}

async function logout() {
  token = null;
  username = null;
  cfg.kestrine_token = null;
  resetTasksCard();
  await saveConfig();
  showCurtain();
}

async function tryRestore() {
  const kept = cfg.kestrine_token;
  if (!kept) {
    showCurtain();
    return;
  }
  let reply = null;
  try {
    reply = await rpc(KESTRINE_API, "checkToken", { token: kept });
  } catch (_) {
    reply = null;
  }
  if (reply && reply.success === true && typeof reply.username === "string" && reply.username) {
    token = kept;
    username = reply.username;
    showApp();
    return;
  }
  cfg.kestrine_token = null;
  try { await saveConfig(); } catch (_) { /* the curtain shows all the same */ }
  showCurtain();
}

async function login() {
  const name = $("loginUser").value.trim();
  const password = $("loginPass").value;
  const remember = $("loginRemember").checked;
  if (!name || !password) return;
  const button = $("loginBtn");
  const line = $("loginErr");
  button.disabled = true;
  line.textContent = "";
  try {
    const reply = await kestrineApi("login", { username: name, password });
    if (reply.success !== true || typeof reply.token !== "string" || !reply.token) {
      line.textContent = errMsg(reply.error) || "The seal rejects you.";
    } else {
      token = reply.token;
      username = name;
      cfg.remember_username = remember ? name : null;
      cfg.kestrine_token = remember ? reply.token : null;
      await saveConfig();
      showApp();
    }
  } catch (_) {
    line.textContent = "The aether is silent.";
  }
  button.disabled = false;
}

function wireSignIn() {
  $("loginBtn").addEventListener("click", () => { login(); });
  $("loginUser").addEventListener("keydown", (e) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    $("loginPass").focus();
  });
  $("loginPass").addEventListener("keydown", (e) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    login();
  });
  $("logoutBtn").addEventListener("click", (e) => {
    e.preventDefault();
    logout().catch(() => {});
  });
}

// ---- Window chrome ----

function wireWindowButtons() {
  const buttons = [["wctlMin", "minimizeWindow"], ["wctlMax", "toggleMaximizeWindow"], ["wctlClose", "closeWindow"]];
  for (const [id, operation] of buttons) {
    if (typeof bridge[operation] !== "function") continue;
    $(id).addEventListener("click", () => {
      Promise.resolve(bridge[operation]()).catch(() => {});
    });
  }
}

// ---- Formatting ----

const ESCAPES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

function esc(value) {
  const text = value === null || value === undefined ? "" : String(value);
  return text.replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

function formatTime(seconds) {
  if (!seconds) return "—";
  const date = new Date(Number(seconds) * 1000);
  return Number.isNaN(date.getTime()) ? "—" : date.toLocaleString();
}

function formatUptime(seconds) {
  const total = Number(seconds);
  if (!(total > 0) || !Number.isFinite(total)) return "—";
  const d = Math.floor(total / 86400);
  const h = Math.floor((total % 86400) / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = Math.floor(total % 60);
  if (d > 0) return h ? `${d}d ${h}h` : `${d}d`;
  if (h > 0) return m ? `${h}h ${m}m` : `${h}h`;
  if (m > 0) return s ? `${m}m ${s}s` : `${m}m`;
  return `${s}s`;
}

const CLASS_NAMES = Object.freeze({
  1: "Warrior", 2: "Paladin", 3: "Hunter", 4: "Rogue", 5: "Priest",
  7: "Shaman", 8: "Mage", 9: "Warlock", 11: "Druid",
});
const CLASS_COLORS = Object.freeze({
  1: "#C79C6E", 2: "#F58CBA", 3: "#ABD473", 4: "#FFF569", 5: "#FFFFFF",
  7: "#0070DE", 8: "#69CCF0", 9: "#9482C9", 11: "#FF7D0A",
});
const RACE_NAMES = Object.freeze({
  1: "Human", 2: "Orc", 3: "Dwarf", 4: "Night Elf", 5: "Undead",
  6: "Tauren", 7: "Gnome", 8: "Troll", 9: "Goblin", 10: "High Elf",
});

// Own entries only: an id such as "constructor" must not find Object's members.
const tableHas = (table, id) => (typeof id === "number" || typeof id === "string") && Object.hasOwn(table, id);

function className(id) {
  if (!tableHas(CLASS_NAMES, id)) return "Class " + esc(id);
  return `<span class="cls" style="color: ${CLASS_COLORS[id]}">${esc(CLASS_NAMES[id])}</span>`;
}

function raceName(id) {
  return tableHas(RACE_NAMES, id) ? RACE_NAMES[id] : "Race " + id;
}

// A reply value written as plain text; absent gives the markup's dash.
const shown = (value) => (value === null || value === undefined ? "—" : String(value));
const emptyLine = (text) => `<div class="empty">${esc(text)}</div>`;
const record = (value) => (value && typeof value === "object" ? value : {});

// ---- Dashboard ----

function realmCard(entry) {
  const realm = record(entry);
  const online = realm.online === true;
  const uptime = Number(realm.uptimeSec) > 0;
  const stale = !online && uptime ? ` <span class="realm-stale">stale</span>` : "";
  const label = uptime ? `<span class="uptime-lbl">${online ? "uptime" : "last seen"}</span>` : "";
  const time = uptime ? esc(formatUptime(realm.uptimeSec)) : "—";
  return `<div class="realm-card ${online ? "online" : "offline"}">` +
    `<span class="realm-dot"></span>` +
    `<div class="realm-meta"><div class="realm-name">${esc(realm.name)}</div>` +
    `<div class="realm-status-text">${online ? "Online" : "Offline"}${stale}</div></div>` +
    `<div class="realm-uptime"><span class="uptime-val">${time}</span>${label}</div>` +
    `</div>`;
}

async function refreshStatus() {
  try {
    const reply = await duskApi("status");
    $("statOnline").textContent = shown(reply.playersOnline);
    $("statChars").textContent = shown(reply.totalCharacters);
    if (!Array.isArray(reply.realms)) return;
    const realms = reply.realms.slice().sort((a, b) => (Number(record(a).realmId) || 0) - (Number(record(b).realmId) || 0));
    $("realmStatusGrid").innerHTML = realms.map(realmCard).join("");
  } catch (_) {
    // The dashboard keeps what it showed.
  }
}

function newsItem(entry) {
  const item = record(entry);
  const body = esc(item.body).replace(/\r\n|\r|\n/g, "<br>");
  return `<article class="news-item"><h3>${esc(item.title)}</h3>` +
    `<div class="meta">${esc(item.author)} · ${esc(formatTime(item.postedAt))}</div>` +
    `<div class="news-body">${body}</div></article>`;
}

async function refreshNews() {
  const list = $("newsList");
  try {
    const reply = await duskApi("news");
    const items = Array.isArray(reply.items) ? reply.items : [];
    list.innerHTML = items.length ? items.map(newsItem).join("") : emptyLine("The scribes are silent.");
  } catch (e) {
    list.innerHTML = emptyLine(errMsg(e));
  }
}

function rosterRow(entry) {
  const c = record(entry);
  const online = c.online === true;
  const kills = Number(c.totalHonorableKills) || 0;
  const account = c.accountName === undefined || c.accountName === null || c.accountName === ""
    ? "" : `<span class="roster-acct">${esc(c.accountName)}</span>`;
  return `<div class="roster-row${online ? " is-online" : ""}">` +
    `<span class="roster-dot ${online ? "roster-dot-on" : "roster-dot-off"}" title="${online ? "Online" : "Offline"}"></span>` +
    account +
    `<div class="roster-meta"><div class="roster-name">${esc(c.name)}</div>` +
    `<div class="roster-sub">${esc(raceName(c.race))} ${className(c.classId)}</div></div>` +
    `<div class="roster-lvl">${esc(c.level)}<span class="roster-lvl-lbl">lvl</span></div>` +
    `<div class="roster-hk">${esc(kills.toLocaleString())}<span class="roster-hk-lbl">HK</span></div>` +
    `</div>`;
}

async function refreshRoster() {
  const list = $("rosterList");
  try {
    const reply = await duskApi("roster", { limit: 200 });
    const characters = Array.isArray(reply.characters) ? reply.characters : [];
    if (!characters.length) {
      list.classList.remove("populated");
      list.innerHTML = emptyLine("No characters on the realm yet.");
      return;
    }
    list.classList.add("populated");
    list.innerHTML = characters.map(rosterRow).join("");
  } catch (e) {
    list.classList.remove("populated");
    list.innerHTML = emptyLine(errMsg(e));
  }
}

function wireCardTabs() {
  const card = document.querySelector(".tabbed-card");
  const tabs = card.querySelectorAll(".tab[data-tab]");
  const panes = card.querySelectorAll(".tab-pane");
  for (const tab of tabs) {
    tab.addEventListener("click", () => {
      const value = tab.dataset.tab;
      const paneId = "tab" + value.charAt(0).toUpperCase() + value.slice(1);
      for (const t of tabs) t.classList.toggle("active", t.dataset.tab === value);
      for (const p of panes) p.classList.toggle("active", p.id === paneId);
    });
  }
}

// ---- Coin tasks ----

// The signed-in user's first game account, 0 while none is known.
let _firstAccountId = 0;
// Bumped at every sign-out, so a refresh begun for the previous user drops its replies.
let _signInEpoch = 0;

const TASK_BUCKETS = [
  { cycle: "daily", label: "Daily", empty: "No daily tasks today." },
  { cycle: "weekly", label: "Weekly", empty: "No weekly tasks." },
  { cycle: "lifetime", label: "Lifetime", empty: "Level up to unlock milestones." },
];

function formatCopper(amount) {
  let copper = typeof amount === "number" ? amount | 0 : 0;
  if (copper < 0) copper = 0;
  const g = Math.floor(copper / 10000);
  const s = Math.floor((copper % 10000) / 100);
  if (g > 0) return s ? `${g}g${s}s` : `${g}g`;
  return `${s}s`;
}

function taskRealmId() {
  return parseInt($("tasksRealm").value, 10) || 1;
}

function taskPercent(task) {
  const progress = Number(task.progress);
  const goal = Number(task.goal);
  if (!(goal > 0) || !Number.isFinite(progress)) return 0;
  return Math.max(0, Math.min(100, Math.round((progress * 100) / goal)));
}

function milestoneLevel(key) {
  const m = typeof key === "string" ? /^level_(\d+)$/.exec(key) : null;
  return m ? parseInt(m[1], 10) : 0;
}

function taskRow(task) {
  const claimed = task.claimed === true;
  const claimable = task.claimable === true;
  const percent = taskPercent(task);
  const fill = claimed ? "filled-claimed" : percent === 100 ? "filled-ready" : "filled-progress";
  const inCopper = typeof task.key === "string" && task.key.endsWith("_gold");
  const label = inCopper
    ? `${formatCopper(task.progress)} / ${formatCopper(task.goal)}`
    : `${esc(task.progress)} / ${esc(task.goal)}`;
  const action = claimed
    ? `<span class="task-claimed">✓ claimed</span>`
    : `<button type="button" class="task-claim" data-task="${esc(task.key)}"${claimable ? "" : " disabled"}>Claim</button>`;
  return `<div class="task-row">` +
    `<div class="task-meta"><div class="task-title">${esc(task.title)}</div>` +
    `<div class="task-desc">${esc(task.desc)}</div>` +
    `<div class="task-progressbar"><div class="task-progress-fill ${fill}" style="width: ${percent}%"></div>` +
    `<span class="task-progress-label">${label}</span></div></div>` +
    `<div class="task-side"><span class="task-reward">${esc(task.rewardLabel)}<span class="coin-icon"></span></span>${action}</div>` +
    `</div>`;
}

function tasksMarkup(buckets, active) {
  let panes = "";
  let tabs = "";
  for (const b of TASK_BUCKETS) {
    const tasks = buckets.get(b.cycle);
    const on = b.cycle === active ? " active" : "";
    const dot = tasks.some((t) => t.claimable === true) ? " has-claimable" : "";
    panes += `<div class="task-pane${on}" data-cycle="${b.cycle}">` +
      (tasks.length ? tasks.map(taskRow).join("") : emptyLine(b.empty)) + `</div>`;
    tabs += `<button type="button" class="task-tab${on}${dot}" data-cycle="${b.cycle}">${b.label}</button>`;
  }
  return panes + `<div class="task-tabs">${tabs}</div>`;
}

async function refreshTasks() {
  const epoch = _signInEpoch;
  const list = $("tasksList");
  if (!_firstAccountId) {
    try {
      const reply = await duskApi("myAccounts");
      const first = Array.isArray(reply.accounts) ? record(reply.accounts[0]) : {};
      if (epoch === _signInEpoch && typeof first.id === "number" && Number.isFinite(first.id) && first.id) {
        _firstAccountId = first.id;
      }
    } catch (_) {
      // Looks the same as a player without a game account.
    }
    if (epoch !== _signInEpoch) return;
  }
  if (!_firstAccountId) {
    list.classList.add("empty");
    list.textContent = "No WoW account — make one to start earning.";
    return;
  }
  const accountId = _firstAccountId;
  $("tasksAccount").textContent = "Account: #" + accountId;
  let reply;
  try {
    reply = await duskApi("coinTasks", { accountId, realmId: taskRealmId() });
  } catch (e) {
    if (epoch !== _signInEpoch) return;
    list.classList.add("empty");
    list.textContent = errMsg(e);
    return;
  }
  if (epoch !== _signInEpoch) return;
  $("topbarCoins").textContent = shown(reply.balance);
  $("tasksCap").textContent = "Weekly cap " + shown(reply.weeklyCapEarned) + "/" + shown(reply.weeklyCapMax);
  if (!Array.isArray(reply.tasks)) return;

  const buckets = new Map(TASK_BUCKETS.map((b) => [b.cycle, []]));
  for (const entry of reply.tasks) {
    const task = record(entry);
    const cycle = typeof task.cycle === "string" ? task.cycle.toLowerCase() : "";
    if (buckets.has(cycle)) buckets.get(cycle).push(task);
  }
  buckets.get("lifetime").sort((a, b) => milestoneLevel(a.key) - milestoneLevel(b.key));

  const current = list.querySelector(".task-tab.active");
  const active = current && buckets.has(current.dataset.cycle) ? current.dataset.cycle : "daily";
  list.innerHTML = tasksMarkup(buckets, active);
  list.classList.remove("empty");

  const tabs = list.querySelectorAll(".task-tab");
  const panes = list.querySelectorAll(".task-pane");
  for (const tab of tabs) {
    tab.addEventListener("click", () => {
      const cycle = tab.dataset.cycle;
      for (const t of tabs) t.classList.toggle("active", t.dataset.cycle === cycle);
      for (const p of panes) p.classList.toggle("active", p.dataset.cycle === cycle);
    });
  }
  for (const button of list.querySelectorAll(".task-claim")) {
    button.addEventListener("click", () => claimTask(button));
  }
}

async function claimTask(button) {
  button.disabled = true;
  try {
    await duskApi("claimCoinTask", { accountId: _firstAccountId, realmId: taskRealmId(), taskKey: button.dataset.task });
    refreshTasks();
  } catch (e) {
    alert(errMsg(e));
    button.disabled = false;
  }
}

// The tasks card forgets the signed-out user's account.
function resetTasksCard() {
  _firstAccountId = 0;
  _signInEpoch += 1;
  $("tasksAccount").textContent = "Account: —";
  $("tasksCap").textContent = "Weekly cap —/175";
  const list = $("tasksList");
  list.classList.add("empty");
  list.textContent = "Loading…";
  $("topbarCoins").textContent = "—";
}

function wireTasksRealm() {
  $("tasksRealm").addEventListener("change", () => { refreshTasks(); });
}

// ---- Play and pre-flight ----

function refreshPlayState() {}

function wirePlay() {}

// ---- Settings modal and repair ----

function wireSettings() {}

// ---- Tweaks ----

function loadTweaksUi() {}

function wireTweakAutosave() {}

function wireTweaksApply() {}

// ---- Install wizard and update banner ----

function startInstallWizard() {}

function checkLauncherUpdate() {}

function wireInstallWizard() {}

// ---- Wiring and boot ----

async function boot() {
  try { await loadConfig(); } catch (_) { cfg = {}; }
  try {
    const version = await invoke("launcher_version");
    if (typeof version === "string" && version) $("versionTag").textContent = "v" + version;
  } catch (_) {
    // The markup's version stays.
  }
  await tryRestore();
}

wireSignIn();
wireTasksRealm();
wireTweakAutosave();
wireTweaksApply();
wireWindowButtons();
wireCardTabs();
wirePlay();
wireSettings();
wireInstallWizard();
boot();
