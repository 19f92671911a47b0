// The launcher page's script: sign-in, dashboard, coin tasks, Play, settings,
// tweaks, install wizard and update banner. Plain script, no build step; every
// named function and constant is a global of the page. Markup is made only by
// html`…`, which escapes what it is given, and enters the document only through
// render(); everything else is written as text.
"use strict";

// ---- Error handler ----

// Set when the page has no native bridge: its message stays in loginErr.
let bridgeMissing = false;

window.addEventListener("error", (event) => {
  if (bridgeMissing) return;
  const line = document.getElementById("loginErr");
  if (!line) return;
  // The thrown value's own message only: the engine's event text ("Uncaught
  // Error", "Uncaught null") is no message of the page's.
  const error = event.error;
  const message = typeof error === "string" ? error : error && typeof error === "object" ? error.message : "";
  line.textContent = "JS error: " + (typeof message === "string" && message ? message : "unknown");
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
  // Arrays, numbers and texts simply lack the fields the callers read; only
  // null would break those reads.
  if (reply === null) throw new TypeError("reply is not a JSON object");
  return reply;
}

function errMsg(e) {
  if (e === null || e === undefined || e === false || e === 0 || e === "") return "";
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

// ---- Shared helpers ----

// A plain object (not null, not a list), as the page's records and replies must be.
const isRecord = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
// A reply record, or an empty one in place of anything else, so reads give undefined.
const record = (value) => (isRecord(value) ? value : {});

// Generations of work that a newer start overtakes: begin() starts a new one,
// and the check it (or now()) gives stays true only until the next begin().
// Work that awaits checks before it writes, so an overtaken reply writes nothing.
function generations() {
  let count = 0;
  const check = (mine) => () => mine === count;
  return { begin: () => check(++count), now: () => check(count) };
}

// One press of a button that starts work: the button is disabled while the work
// runs and a failure goes to `failed`. Then the button is enabled again: at once,
// `after` ms later, or, with `keepOnSuccess`, only after a failure (a success
// replaces the button or ends what it was for).
async function whilePressed(button, work, failed, { after = 0, keepOnSuccess = false } = {}) {
  button.disabled = true;
  let succeeded = false;
  try {
    await work();
    succeeded = true;
  } catch (e) {
    failed(e);
  }
  if (succeeded && keepOnSuccess) return;
  if (after) setTimeout(() => { button.disabled = false; }, after);
  else button.disabled = false;
}

// Ends a subscription; one that fails to end leaves nothing to undo.
function endSubscription(end) {
  if (typeof end !== "function") return;
  try {
    Promise.resolve(end()).catch(() => {});
  } catch (_) {
    // nothing to undo
  }
}

// Subscribes to every event of `handlers` in turn, each handler taking the
// event's payload record. Resolves with one function that ends them all (a
// second call does nothing); a failed subscription ends those made before it.
async function listenAll(handlers) {
  const ends = [];
  try {
    for (const [event, handle] of Object.entries(handlers)) {
      ends.push(await bridge.listen(event, (ev) => handle(record(ev && ev.payload))));
    }
  } catch (e) {
    ends.forEach(endSubscription);
    throw e;
  }
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    ends.forEach(endSubscription);
  };
}

// Runs the work while subscribed to `handlers`, and ends the subscriptions however it ends.
async function whileListening(handlers, work) {
  const end = await listenAll(handlers);
  try {
    return await work();
  } finally {
    end();
  }
}

// The native folder picker; a chosen path goes into the field unchanged. Gives
// the path, or null when the picker was cancelled or failed.
async function pickFolderInto(id) {
  let path;
  try {
    path = await bridge.pickFolder();
  } catch (_) {
    return null;
  }
  if (typeof path !== "string") return null;
  $(id).value = path;
  return path;
}

function validateClient(dir) {
  return invoke("validate_client", { clientDir: dir });
}

// The entries of the server's client manifest, as the reply gives them.
async function manifestEntries() {
  const manifest = await duskApi("clientManifest");
  return manifest && manifest.entries;
}

// A click runs the action; a click on a "#" link runs it without following the link.
const onClick = (id, action) => $(id).addEventListener("click", () => { action(); });
const onLinkClick = (id, action) => $(id).addEventListener("click", (e) => { e.preventDefault(); action(); });

// ---- Settings mirror ----

async function loadConfig() {
  const reply = await invoke("get_config");
  cfg = isRecord(reply) ? reply : {};
}

function saveConfig() {
  return invoke("set_config", { cfg });
}

// ---- Sign-in and screens ----

// Hides a screen, a dialog or a wizard step. A field focused inside it would
// keep its caret blinking out of sight, waking the web view twice a second,
// and would take the player's keystrokes.
function hideLayer(layer) {
  if (layer.contains(document.activeElement)) document.activeElement.blur();
  layer.hidden = true;
}

async function showApp() {
  hideLayer($("curtain"));
  let needsWizard = !cfg.client_dir;
  if (!needsWizard) {
    try {
      const status = await validateClient(cfg.client_dir);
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
  // Nobody at the machine may sign in again with a press of Enter.
  $("loginPass").value = "";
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
    reply = await kestrineApi("checkToken", { token: kept });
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
  const line = $("loginErr");
  await whilePressed($("loginBtn"), async () => {
    line.textContent = "";
    const reply = await kestrineApi("login", { username: name, password });
    if (reply.success !== true || typeof reply.token !== "string" || !reply.token) {
      line.textContent = errMsg(reply.error) || "The seal rejects you.";
      return;
    }
    token = reply.token;
    username = name;
    cfg.remember_username = remember ? name : null;
    cfg.kestrine_token = remember ? reply.token : null;
    await saveConfig();
    showApp();
  }, () => { line.textContent = "The aether is silent."; });
}

function wireSignIn() {
  onClick("loginBtn", login);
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
  onLinkClick("logoutBtn", () => logout().catch(() => {}));
}

// ---- Window chrome ----

function wireWindowButtons() {
  const buttons = [["wctlMin", "minimizeWindow"], ["wctlMax", "toggleMaximizeWindow"], ["wctlClose", "closeWindow"]];
  for (const [id, operation] of buttons) {
    if (typeof bridge[operation] !== "function") continue;
    onClick(id, () => Promise.resolve(bridge[operation]()).catch(() => {}));
  }
}

// ---- Markup ----

const ESCAPES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

const asText = (value) => (value === null || value === undefined ? "" : String(value));

function esc(value) {
  return asText(value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

// Fragments built by html`…`; nothing else is ever taken as markup.
const builtMarkup = new WeakSet();

// Markup from a template. Every interpolated value is escaped as text, except a
// fragment html`…` built and a list of such fragments (one after another). A
// line break in the template's own text, with the indentation after it, is
// dropped, so a template can span lines without adding text to the markup.
function html(strings, ...values) {
  const own = (i) => strings[i].replace(/\n\s*/g, "");
  let text = own(0);
  values.forEach((value, i) => { text += markupText(value) + own(i + 1); });
  const fragment = Object.freeze({ toString: () => text });
  builtMarkup.add(fragment);
  return fragment;
}

function markupText(value) {
  if (builtMarkup.has(value)) return String(value);
  if (Array.isArray(value) && value.every((item) => builtMarkup.has(item))) return value.join("");
  return esc(value);
}

// Replaces the element's content; the one place markup enters the document.
function render(element, fragment) {
  if (!builtMarkup.has(fragment)) throw new TypeError("render takes markup built by html``");
  element.innerHTML = String(fragment);
}

const emptyLine = (text) => html`<div class="empty">${text}</div>`;

// ---- Formatting ----

// One formatter each, made on first use: toLocaleString() builds a new one per
// call, which dominates a long news list or roster.
let dateTimeFormat = null;
let numberFormat = null;

function formatTime(seconds) {
  if (!seconds) return "—";
  const date = new Date(Number(seconds) * 1000);
  if (Number.isNaN(date.getTime())) return "—";
  dateTimeFormat ??= new Intl.DateTimeFormat(undefined, {
    year: "numeric", month: "numeric", day: "numeric",
    hour: "numeric", minute: "numeric", second: "numeric",
  });
  return dateTimeFormat.format(date);
}

// A number in the locale's digit grouping.
function formatCount(n) {
  numberFormat ??= new Intl.NumberFormat();
  return numberFormat.format(n);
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

const BYTE_UNITS = ["KB", "MB", "GB", "TB"];

// Bytes in the unit that suits their size.
function formatBytes(n) {
  if (n < 1024) return n + " B";
  let v = n / 1024;
  let unit = 0;
  while (v >= 1024 && unit < BYTE_UNITS.length - 1) {
    v /= 1024;
    unit++;
  }
  return v.toFixed(v >= 100 ? 0 : v >= 10 ? 1 : 2) + " " + BYTE_UNITS[unit];
}

// Bytes in one fixed unit of BYTE_UNITS, with the given decimals and no unit name.
function bytesIn(bytes, unit, decimals) {
  return (Number(bytes) / 1024 ** (BYTE_UNITS.indexOf(unit) + 1)).toFixed(decimals);
}

function formatTimeRemaining(sec) {
  if (!Number.isFinite(sec) || sec <= 0) return "—";
  if (sec < 60) return Math.round(sec) + "s";
  if (sec < 3600) return Math.floor(sec / 60) + "m " + Math.round(sec % 60) + "s";
  return Math.floor(sec / 3600) + "h " + Math.floor((sec % 3600) / 60) + "m";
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

// Markup: the class's name in its colour, or the plain fallback text.
function className(id) {
  if (!tableHas(CLASS_NAMES, id)) return html`Class ${id}`;
  return html`<span class="cls" style="color: ${CLASS_COLORS[id]}">${CLASS_NAMES[id]}</span>`;
}

// The race's name, as text.
function raceName(id) {
  return tableHas(RACE_NAMES, id) ? RACE_NAMES[id] : "Race " + id;
}

// A reply value written as plain text; absent gives the markup's dash.
const shown = (value) => (value === null || value === undefined ? "—" : String(value));

// ---- Dashboard ----

function realmCard(entry) {
  const realm = record(entry);
  const online = realm.online === true;
  const uptime = Number(realm.uptimeSec) > 0;
  const stale = !online && uptime ? html` <span class="realm-stale">stale</span>` : "";
  const label = uptime ? html`<span class="uptime-lbl">${online ? "uptime" : "last seen"}</span>` : "";
  return html`<div class="realm-card ${online ? "online" : "offline"}">
    <span class="realm-dot"></span>
    <div class="realm-meta"><div class="realm-name">${realm.name}</div>
    <div class="realm-status-text">${online ? "Online" : "Offline"}${stale}</div></div>
    <div class="realm-uptime"><span class="uptime-val">${uptime ? formatUptime(realm.uptimeSec) : "—"}</span>${label}</div>
    </div>`;
}

async function refreshStatus() {
  try {
    const reply = await duskApi("status");
    $("statOnline").textContent = shown(reply.playersOnline);
    $("statChars").textContent = shown(reply.totalCharacters);
    if (!Array.isArray(reply.realms)) return;
    const realms = reply.realms.slice().sort((a, b) => (Number(record(a).realmId) || 0) - (Number(record(b).realmId) || 0));
    render($("realmStatusGrid"), html`${realms.map(realmCard)}`);
  } catch (_) {
    // The dashboard keeps what it showed.
  }
}

function newsItem(entry) {
  const item = record(entry);
  const lines = asText(item.body).split(/\r\n|\r|\n/);
  const body = lines.map((line, i) => (i ? html`<br>${line}` : html`${line}`));
  return html`<article class="news-item"><h3>${item.title}</h3>
    <div class="meta">${item.author} · ${formatTime(item.postedAt)}</div>
    <div class="news-body">${body}</div></article>`;
}

async function refreshNews() {
  const list = $("newsList");
  try {
    const reply = await duskApi("news");
    const items = Array.isArray(reply.items) ? reply.items : [];
    render(list, items.length ? html`${items.map(newsItem)}` : emptyLine("The scribes are silent."));
  } catch (e) {
    render(list, emptyLine(errMsg(e)));
  }
}

function rosterRow(entry) {
  const c = record(entry);
  const online = c.online === true;
  const kills = Number(c.totalHonorableKills) || 0;
  const account = c.accountName === undefined || c.accountName === null || c.accountName === ""
    ? "" : html`<span class="roster-acct">${c.accountName}</span>`;
  return html`<div class="roster-row${online ? " is-online" : ""}">
    <span class="roster-dot ${online ? "roster-dot-on" : "roster-dot-off"}" title="${online ? "Online" : "Offline"}"></span>
    ${account}
    <div class="roster-meta"><div class="roster-name">${c.name}</div>
    <div class="roster-sub">${raceName(c.race)} ${className(c.classId)}</div></div>
    <div class="roster-lvl">${c.level}<span class="roster-lvl-lbl">lvl</span></div>
    <div class="roster-hk">${formatCount(kills)}<span class="roster-hk-lbl">HK</span></div>
    </div>`;
}

async function refreshRoster() {
  const list = $("rosterList");
  let content;
  try {
    const reply = await duskApi("roster", { limit: 200 });
    const characters = Array.isArray(reply.characters) ? reply.characters : [];
    content = characters.length ? html`${characters.map(rosterRow)}` : emptyLine("No characters on the realm yet.");
    list.classList.toggle("populated", characters.length > 0);
  } catch (e) {
    content = emptyLine(errMsg(e));
    list.classList.remove("populated");
  }
  render(list, content);
}

// Tab buttons over panes: a click makes its tab active (the tabs whose key is
// the clicked one's) and the panes that `shows` says show that key; the others lose it.
function wireTabs(tabs, panes, keyOf, shows) {
  for (const tab of tabs) {
    tab.addEventListener("click", () => {
      const key = keyOf(tab);
      for (const t of tabs) t.classList.toggle("active", keyOf(t) === key);
      for (const p of panes) p.classList.toggle("active", shows(p, key));
    });
  }
}

function wireCardTabs() {
  const card = document.querySelector(".tabbed-card");
  wireTabs(card.querySelectorAll(".tab[data-tab]"), card.querySelectorAll(".tab-pane"), (tab) => tab.dataset.tab,
    (pane, value) => pane.id === "tab" + value.charAt(0).toUpperCase() + value.slice(1));
}

// ---- Coin tasks ----

// The signed-in user's first game account, 0 while none is known.
let _firstAccountId = 0;
// A new generation at every sign-out, so a refresh begun for the previous user drops its replies.
const signIns = generations();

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

// A finite non-zero number, or a text of digits naming one; else 0.
function asAccountId(value) {
  const id = typeof value === "string" && /^\d+$/.test(value) ? Number(value) : value;
  return typeof id === "number" && Number.isFinite(id) && id ? id : 0;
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
  const percent = taskPercent(task);
  const fill = claimed ? "filled-claimed" : percent === 100 ? "filled-ready" : "filled-progress";
  const inCopper = typeof task.key === "string" && task.key.endsWith("_gold");
  const [done, goal] = inCopper ? [formatCopper(task.progress), formatCopper(task.goal)] : [task.progress, task.goal];
  const action = claimed
    ? html`<span class="task-claimed">✓ claimed</span>`
    : html`<button type="button" class="task-claim" data-task="${task.key}"${task.claimable === true ? "" : html` disabled`}>Claim</button>`;
  return html`<div class="task-row">
    <div class="task-meta"><div class="task-title">${task.title}</div>
    <div class="task-desc">${task.desc}</div>
    <div class="task-progressbar"><div class="task-progress-fill ${fill}" style="width: ${percent}%"></div>
    <span class="task-progress-label">${done} / ${goal}</span></div></div>
    <div class="task-side"><span class="task-reward">${task.rewardLabel}<span class="coin-icon"></span></span>${action}</div>
    </div>`;
}

function tasksMarkup(buckets, active) {
  const on = (b) => (b.cycle === active ? " active" : "");
  const panes = TASK_BUCKETS.map((b) => {
    const tasks = buckets.get(b.cycle);
    return html`<div class="task-pane${on(b)}" data-cycle="${b.cycle}">${tasks.length ? tasks.map(taskRow) : emptyLine(b.empty)}</div>`;
  });
  const tabs = TASK_BUCKETS.map((b) => {
    const dot = buckets.get(b.cycle).some((t) => t.claimable === true) ? " has-claimable" : "";
    return html`<button type="button" class="task-tab${on(b)}${dot}" data-cycle="${b.cycle}">${b.label}</button>`;
  });
  return html`${panes}<div class="task-tabs">${tabs}</div>`;
}

// The list as one line of text instead of tasks.
function showTasksLine(text) {
  const list = $("tasksList");
  list.classList.add("empty");
  list.textContent = text;
}

async function refreshTasks() {
  const current = signIns.now();
  if (!_firstAccountId) {
    let id = 0;
    try {
      const reply = await duskApi("myAccounts");
      id = asAccountId((Array.isArray(reply.accounts) ? record(reply.accounts[0]) : {}).id);
    } catch (_) {
      // Looks the same as a player without a game account.
    }
    if (!current()) return;
    if (id) _firstAccountId = id;
  }
  if (!_firstAccountId) {
    showTasksLine("No WoW account — make one to start earning.");
    return;
  }
  const accountId = _firstAccountId;
  $("tasksAccount").textContent = "Account: #" + accountId;
  let reply;
  try {
    reply = await duskApi("coinTasks", { accountId, realmId: taskRealmId() });
  } catch (e) {
    if (current()) showTasksLine(errMsg(e));
    return;
  }
  if (!current()) return;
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

  const list = $("tasksList");
  const tab = list.querySelector(".task-tab.active");
  const active = tab && buckets.has(tab.dataset.cycle) ? tab.dataset.cycle : "daily";
  render(list, tasksMarkup(buckets, active));
  list.classList.remove("empty");
  const byCycle = (el) => el.dataset.cycle;
  wireTabs(list.querySelectorAll(".task-tab"), list.querySelectorAll(".task-pane"), byCycle, (pane, cycle) => byCycle(pane) === cycle);
  for (const button of list.querySelectorAll(".task-claim")) {
    button.addEventListener("click", () => claimTask(button));
  }
}

function claimTask(button) {
  return whilePressed(button, async () => {
    await duskApi("claimCoinTask", { accountId: _firstAccountId, realmId: taskRealmId(), taskKey: button.dataset.task });
    refreshTasks();
  }, (e) => alert(errMsg(e)), { keepOnSuccess: true });
}

// The tasks card forgets the signed-out user's account.
function resetTasksCard() {
  _firstAccountId = 0;
  signIns.begin();
  $("tasksAccount").textContent = "Account: —";
  $("tasksCap").textContent = "Weekly cap —/175";
  showTasksLine("Loading…");
  $("topbarCoins").textContent = "—";
}

function wireTasksRealm() {
  $("tasksRealm").addEventListener("change", () => { refreshTasks(); });
}

// ---- Play and pre-flight ----

// One chain for every repair_client run on the client folder: a run that finds
// another in progress waits for it to end, so two runs never fetch the same files.
let repairChain = Promise.resolve();
function withRepairGuard(work) {
  const run = repairChain.then(() => work());
  repairChain = run.catch(() => {});
  return run;
}

// One repair_client run of the entries on the saved folder, once no other run is
// in progress, with `progress` given every repair_progress payload meanwhile.
// Resolves with the command's outcome, { ok, sum } or { ok, error }; only a
// failed subscription rejects.
function repairClient(entries, progress) {
  return withRepairGuard(() => whileListening({ repair_progress: progress }, async () => {
    try {
      const sum = await invoke("repair_client", { clientDir: cfg.client_dir, entries });
      forgetPatchesIfRestored(sum);
      return { ok: true, sum };
    } catch (error) {
      return { ok: false, error };
    }
  }));
}

function isPreflightEntry(entry) {
  const path = String((entry && entry.path) ?? "").toLowerCase();
  return path.startsWith("interface/addons/duskmere/") || path === "data/patch-d.mpq";
}

// A repair that downloaded WoW.exe afresh undid the tweak patches.
function forgetPatchesIfRestored(sum) {
  const files = sum && Array.isArray(sum.missing_or_bad) ? sum.missing_or_bad : [];
  if (files.some((path) => typeof path === "string" && path.toLowerCase() === "wow.exe")) {
    $("tweaksStatus").textContent = NBSP;
  }
}

async function refreshPlayState() {
  const btn = $("playBtn");
  const line = $("playStatus");
  const tag = $("clientPathTag");
  const dir = cfg.client_dir;
  if (!dir) {
    btn.disabled = true;
    line.textContent = "Pick the client folder in Settings.";
    tag.textContent = "no client path set";
    return;
  }
  tag.textContent = dir;
  try {
    const st = await validateClient(dir);
    if (st && st.valid) {
      btn.disabled = false;
      line.textContent = "Ready.";
    } else {
      btn.disabled = true;
      line.textContent = st && st.has_wow_exe ? "Folder is missing Data/" : "No WoW.exe in that folder.";
    }
  } catch (e) {
    btn.disabled = true;
    line.textContent = errMsg(e);
  }
}

async function preflightUpdate(line) {
  const before = line.textContent;
  line.textContent = "Checking for updates…";
  let entries = null;
  try {
    entries = await manifestEntries();
  } catch (_) {
    entries = null;
  }
  const wanted = Array.isArray(entries) ? entries.filter(isPreflightEntry) : [];
  if (!wanted.length) {
    line.textContent = before;
    return true;
  }
  const outcome = await repairClient(wanted, (p) => {
    line.textContent = p.phase === "scan"
      ? "Verifying " + p.index + "/" + p.total + "…"
      : "Updating " + p.index + "/" + p.total + " — " + p.file_path;
  });
  if (!outcome.ok) {
    line.textContent = "Update check failed: " + errMsg(outcome.error);
    return true;
  }
  const n = outcome.sum && outcome.sum.repaired;
  line.textContent = !n
    ? "Up to date."
    : "Updated " + n + " file" + (n === 1 ? "" : "s") + " (" + bytesIn(outcome.sum.bytes_downloaded, "MB", 1) + " MB).";
  return true;
}

async function playRun() {
  if (!cfg.client_dir) return;
  const line = $("playStatus");
  await whilePressed($("playBtn"), async () => {
    if (!(await preflightUpdate(line))) return;
    line.textContent = "Launching…";
    const dir = cfg.client_dir;
    const host = cfg.realmlist_host ? String(cfg.realmlist_host).trim() : "";
    await invoke("launch_wow", { clientDir: dir, realmlistHost: host });
    line.textContent = "Launched. May the Light watch over you.";
    if (!(cfg.tweaks && cfg.tweaks.vanillaFixes === true)) return;
    try {
      await invoke("inject_vanilla_fixes", { clientDir: dir });
      line.textContent = "Launched + VanillaFixes injected.";
    } catch (e) {
      line.textContent = "Launched (VanillaFixes inject failed: " + errMsg(e) + ")";
    }
  }, (e) => { line.textContent = "Failed: " + errMsg(e); }, { after: 2000 });
}

function wirePlay() {
  onClick("playBtn", playRun);
}

// ---- Settings modal and repair ----

const NBSP = "\u00a0";
const BUG_TRACKER_URL = WEBSITE + "/#bugs";
const BAD_COLOR = "#e88";
const GOOD_COLOR = "var(--moss)";
// A new generation at every folder check and every opening of the modal: only
// the newest check may write the verdict.
const folderChecks = generations();

// A message line's text and colour ("" gives back the style sheet's).
function paint(line, text, color = "") {
  line.textContent = text;
  line.style.color = color;
}

function openSettings() {
  $("settingsClientDir").value = cfg.client_dir || "";
  $("settingsRealmHost").value = cfg.realmlist_host || "";
  folderChecks.begin(); // a check still running from the last opening must not fill the new blank line
  $("clientStatus").textContent = NBSP;
  $("settingsModal").hidden = false;
  if (cfg.client_dir) validateInModal(cfg.client_dir);
}

function closeSettings() {
  hideLayer($("settingsModal"));
}

// Checks can overlap while the player types; only the newest one may write.
async function validateInModal(path) {
  const line = $("clientStatus");
  const current = folderChecks.begin();
  if (!path) {
    line.textContent = NBSP;
    return;
  }
  let text, color;
  try {
    const st = await validateClient(path);
    if (st && st.valid) {
      text = "Looks good. Detected: " + (st.detected_realmlist || "no realmlist set");
      color = GOOD_COLOR;
    } else {
      text = "Missing: " + (st && st.has_wow_exe ? "" : "WoW.exe ") + (st && st.has_data_dir ? "" : "Data/");
      color = BAD_COLOR;
    }
  } catch (e) {
    text = errMsg(e);
    color = BAD_COLOR;
  }
  if (current()) paint(line, text, color);
}

async function pickClientDir() {
  const path = await pickFolderInto("settingsClientDir");
  if (path !== null) validateInModal(path);
}

async function saveSettings() {
  cfg.client_dir = $("settingsClientDir").value.trim() || null;
  cfg.realmlist_host = $("settingsRealmHost").value.trim() || null;
  try {
    await saveConfig();
  } catch (_) {
    return;
  }
  closeSettings();
  refreshPlayState();
}

async function repair() {
  const line = $("repairStatus");
  if (!cfg.client_dir) {
    paint(line, "Set a client folder first.", BAD_COLOR);
    return;
  }
  const failed = (e) => paint(line, "Repair failed: " + errMsg(e), BAD_COLOR);
  await whilePressed($("repairBtn"), async () => {
    paint(line, "Fetching manifest…");
    let entries;
    try {
      entries = await manifestEntries();
    } catch (e) {
      paint(line, "Manifest failed: " + errMsg(e), BAD_COLOR);
      return;
    }
    const outcome = await repairClient(entries, (p) => {
      line.textContent = p.phase === "scan"
        ? "Scanning " + p.index + "/" + p.total + " — " + p.bad_count + " bad so far"
        : "Repairing " + p.index + "/" + p.total + " — " + p.file_path;
    });
    if (!outcome.ok) {
      failed(outcome.error);
      return;
    }
    const sum = outcome.sum;
    paint(line, !(sum && sum.repaired)
      ? "All " + (sum && sum.scanned) + " files match — nothing to repair."
      : "Repaired " + sum.repaired + "/" + sum.scanned + " (" + bytesIn(sum.bytes_downloaded, "MB", 1) + " MB).",
      GOOD_COLOR);
  }, failed);
}

function openBugTracker() {
  Promise.resolve()
    .then(() => bridge.openUrl(BUG_TRACKER_URL))
    .catch(() => { window.location.href = BUG_TRACKER_URL; });
}

function wireSettings() {
  onLinkClick("settingsBtn", openSettings);
  onLinkClick("bugBtn", openBugTracker);
  $("settingsClientDir").addEventListener("input", (e) => { validateInModal(e.target.value.trim()); });
  onClick("pickClientDirBtn", pickClientDir);
  onClick("settingsSaveBtn", saveSettings);
  onClick("settingsCloseBtn", closeSettings);
  onClick("repairBtn", repair);
}

// ---- Tweaks ----

const TWEAK_KEYS = {
  switches: ["largeAddress", "alwaysAutoLoot", "soundInBackground", "cameraSkipFix", "crossFactionResurrect", "vanillaFixes"],
  numbers: ["fieldOfView", "farClip", "frillDistance", "nameplateRange", "cameraDistance"],
};

const TWEAK_NATIVE_KEY = {
  largeAddress: "large_address",
  alwaysAutoLoot: "always_auto_loot",
  soundInBackground: "sound_in_background",
  cameraSkipFix: "camera_skip_fix",
  crossFactionResurrect: "cross_faction_resurrect",
  fieldOfView: "field_of_view",
  farClip: "far_clip",
  frillDistance: "frill_distance",
  nameplateRange: "nameplate_range",
  cameraDistance: "camera_distance",
};

function tweakInput(key) {
  return $("tw_" + key);
}

function loadTweaksUi() {
  const t = record(cfg.tweaks);
  // Older builds stored view distances that cull distant buildings on this client.
  if ("farClip" in t && t.farClip < 5000) delete t.farClip;
  if ("frillDistance" in t && t.frillDistance < 200) delete t.frillDistance;
  for (const key of TWEAK_KEYS.switches) {
    if (key in t) tweakInput(key).checked = !!t[key];
  }
  for (const key of TWEAK_KEYS.numbers) {
    if (!(key in t)) continue;
    const v = t[key];
    const text = typeof v === "string" ? v.trim() : "";
    const numeric = typeof v === "number" ? Number.isFinite(v) : text !== "" && Number.isFinite(Number(text));
    tweakInput(key).value = !numeric ? "" : typeof v === "number" ? String(v) : text;
  }
}

function readTweaksUi() {
  const t = {};
  for (const key of TWEAK_KEYS.switches) t[key] = tweakInput(key).checked;
  for (const key of TWEAK_KEYS.numbers) t[key] = parseFloat(tweakInput(key).value);
  return t;
}

function tweaksToNative(t) {
  const out = {};
  for (const [key, name] of Object.entries(TWEAK_NATIVE_KEY)) out[name] = t[key];
  return out;
}

function wireTweakAutosave() {
  const save = () => {
    cfg.tweaks = readTweaksUi();
    saveConfig().catch(() => {});
  };
  for (const key of TWEAK_KEYS.switches) tweakInput(key).addEventListener("change", save);
  for (const key of TWEAK_KEYS.numbers) tweakInput(key).addEventListener("input", save);
}

async function applyTweaks() {
  const line = $("tweaksStatus");
  if (!cfg.client_dir) {
    line.textContent = "Set client folder in Settings first.";
    return;
  }
  await whilePressed($("tweaksApplyBtn"), async () => {
    line.textContent = "Applying…";
    const t = readTweaksUi();
    cfg.tweaks = t;
    await saveConfig();
    await invoke("apply_wow_tweaks", { clientDir: cfg.client_dir, tweaks: tweaksToNative(t) });
    line.textContent = "Patched WoW.exe ✓";
  }, (e) => { line.textContent = "Failed: " + errMsg(e); });
}

function wireTweaksApply() {
  onClick("tweaksApplyBtn", applyTweaks);
}

// ---- Install wizard and update banner ----

const DEFAULT_INSTALL_DIR = "C:\\Games\\Duskmere";
let installManifest = null;
// Ends the install_progress and install_complete subscriptions while an installation runs.
let endInstallEvents = null;

function percent(part, whole) {
  const p = (Number(part) / Number(whole)) * 100;
  return Number(whole) === 0 || !Number.isFinite(p) ? "0%" : p.toFixed(1) + "%";
}

function showInstallStep(n) {
  for (const i of [1, 2, 3]) {
    if (i === n) $("installStep" + i).hidden = false;
    else hideLayer($("installStep" + i));
  }
}

function endInstallSubscriptions() {
  endSubscription(endInstallEvents);
  endInstallEvents = null;
}

async function startInstallWizard() {
  const size = $("installSize");
  const err = $("installErr");
  const start = $("installStartBtn");
  $("installWizard").hidden = false;
  showInstallStep(1);
  err.textContent = "";
  start.disabled = true;
  $("installDir").value = cfg.client_dir || DEFAULT_INSTALL_DIR;
  size.textContent = "Fetching manifest…";
  installManifest = null;
  try {
    const m = await duskApi("clientManifest");
    installManifest = m;
    size.textContent = formatCount(Number(m.fileCount)) + " files, " + bytesIn(m.totalSize, "GB", 2) + " GB total.";
    start.disabled = false;
  } catch (e) {
    size.textContent = "";
    err.textContent = "Manifest fetch failed: " + errMsg(e);
  }
}

async function runInstall() {
  const dir = $("installDir").value.trim();
  const manifest = installManifest;
  if (!dir || !manifest) return;
  const fileLabel = $("installFileLabel");
  const fileBar = $("installFileBar");
  const fileMeta = $("installFileMeta");
  const overallBar = $("installOverallBar");
  const overallMeta = $("installOverallMeta");
  // A second attempt starts from blank bars, not the failed one's last state.
  fileLabel.textContent = "Preparing…";
  fileBar.style.width = overallBar.style.width = "0%";
  fileMeta.textContent = overallMeta.textContent = NBSP;
  showInstallStep(2);
  let sampleAt = Date.now();
  let sampleBytes = 0;
  try {
    endInstallEvents = await listenAll({
      install_progress: (p) => {
        fileLabel.textContent = "[" + (Number(p.index) + 1) + " / " + p.total_files + "] " + p.file_path;
        fileBar.style.width = percent(p.file_bytes, p.file_size);
        overallBar.style.width = percent(p.overall_bytes, p.overall_total);
        fileMeta.textContent = formatBytes(p.file_bytes) + " / " + formatBytes(p.file_size);
        const now = Date.now();
        if (now - sampleAt > 800) {
          const speed = (p.overall_bytes - sampleBytes) / ((now - sampleAt) / 1000);
          const left = (p.overall_total - p.overall_bytes) / Math.max(speed, 1);
          overallMeta.textContent = formatBytes(p.overall_bytes) + " / " + formatBytes(p.overall_total) +
            " · " + formatBytes(speed) + "/s · ETA " + formatTimeRemaining(left);
          sampleAt = now;
          sampleBytes = p.overall_bytes;
        }
      },
      install_complete: () => {
        showInstallStep(3);
        endInstallSubscriptions();
        cfg.client_dir = dir;
        cfg.client_version = manifest.version;
        saveConfig().catch(() => {});
      },
    });
    await invoke("install_client", { installDir: dir, entries: manifest.entries, version: manifest.version });
  } catch (e) {
    endInstallSubscriptions();
    showInstallStep(1);
    $("installErr").textContent = "Install failed: " + errMsg(e);
  }
}

function finishInstall() {
  hideLayer($("installWizard"));
  openMainScreen();
}

function wireInstallWizard() {
  onClick("installPickBtn", () => pickFolderInto("installDir"));
  onClick("installStartBtn", runInstall);
  onClick("installFinishBtn", finishInstall);
}

async function checkLauncherUpdate() {
  let info;
  try {
    info = await invoke("check_launcher_update");
  } catch (_) {
    return;
  }
  if (!isRecord(info)) return;
  const msg = $("updateMsg");
  const banner = $("updateBanner");
  const installBtn = $("updateInstallBtn");
  msg.textContent = "Update " + (info.version ?? "") + " is available — " + (info.notes || "applies on restart");
  banner.classList.add("show");
  installBtn.onclick = () => whilePressed(installBtn, async () => {
    msg.textContent = "Downloading update…";
    await invoke("install_launcher_update", { info });
    msg.textContent = "Update applied — relaunching…";
  }, (e) => { msg.textContent = "Update failed: " + errMsg(e); }, { keepOnSuccess: true });
  $("updateLaterBtn").onclick = () => banner.classList.remove("show");
}

// ---- Wiring and boot ----

// The Play glow (2.6 s) and the online realms' pulse (2 s) step through a few
// levels from a timer instead of running as CSS animations: in the web view
// every frame repaints far more than the glowing element, and an animation
// asks for a frame sixty times a second. They stop while the window is hidden
// or not focused.
const GLOWS = [
  { selector: "#playBtn", period: 2600 },
  { selector: ".realm-card.online .realm-dot", period: 2000 },
];
const GLOW_LEVELS = [0, 1, 2, 1];
let glowTimer = 0;

function glowAtRest() {
  return document.hidden || !document.hasFocus();
}

function stepGlows() {
  glowTimer = 0;
  if (glowAtRest()) return;
  const now = Date.now();
  let next = Infinity;
  for (const glow of GLOWS) {
    const slot = glow.period / GLOW_LEVELS.length;
    const level = String(GLOW_LEVELS[Math.floor(now / slot) % GLOW_LEVELS.length]);
    for (const el of document.querySelectorAll(glow.selector)) {
      if (el.dataset.level !== level) el.dataset.level = level;
    }
    next = Math.min(next, slot - (now % slot));
  }
  glowTimer = setTimeout(stepGlows, Math.ceil(next) + 1);
}

function wireGlows() {
  const wake = () => {
    if (!glowTimer && !glowAtRest()) stepGlows();
  };
  document.addEventListener("visibilitychange", wake);
  window.addEventListener("focus", wake);
  wake();
}

async function boot() {
  try { await loadConfig(); } catch (_) { cfg = {}; }
  try {
    const version = await invoke("launcher_version");
    $("versionTag").textContent = "v" + version;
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
wireGlows();
boot();
