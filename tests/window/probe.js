// Runs in every page of the harness after the bridge scripts; reports each
// check as {name, ok, value} and then "done".
(function () {
  const channel = window.webkit.messageHandlers;
  const report = (name, ok, value) =>
    channel.harness.postMessage(JSON.stringify({ name, ok, value: value === undefined ? null : value }));
  const settle = async (name, promise) => {
    try { report(name, true, await promise); } catch (e) { report(name, false, String(e)); }
  };
  // A call event as the page's bridge sends it to the channel script, but
  // written by hand: any text a page script could put there.
  const forge = (detail) => document.dispatchEvent(new CustomEvent("duskmere:call", { detail }));
  const withTimeout = (promise, ms) =>
    Promise.race([promise, new Promise((r, reject) => setTimeout(() => reject("unanswered"), ms))]);
  const params = new URLSearchParams(location.search);

  async function localSuite() {
    const b = window.nativeBridge;
    report("shape", true, {
      functions: ["invoke", "listen", "pickFolder", "openUrl", "minimizeWindow", "toggleMaximizeWindow", "closeWindow"]
        .filter((f) => typeof b[f] === "function"),
      facilities: ["dialog", "fs", "process", "opener"].filter((f) => typeof b[f] === "object"),
    });
    await settle("version", b.invoke("launcher_version"));
    await settle("case_differs", b.invoke("Launcher_version"));
    await settle("missing_key", b.invoke("validate_client", {}));
    await settle("website_only_op", b.invoke("plugin:window|maximize"));
    await settle("ungranted_ops", Promise.allSettled([
      b.invoke("plugin:opener|execute", { program: "sh" }),
      b.invoke("plugin:dialog|confirm", { message: "?" }),
      b.invoke("plugin:window|set_title", { title: "x" }),
    ]).then((r) => r.map((x) => x.reason)));
    await settle("granted_query", b.invoke("plugin:window|title"));
    await settle("app_info", Promise.all([b.invoke("plugin:app|name"), b.invoke("plugin:app|version")]));
    await settle("fs_unpicked", b.fs.exists("/etc/passwd"));
    await settle("open_file_url", b.openUrl("file:///etc/passwd"));
    await settle("open_nul_url", b.openUrl("https://a\u0000file:///etc/passwd"));
    report("alert_returns", true, String(alert("probe alert")));

    // Events from a worker thread; after unlisten only the other listener hears.
    const seen = [], other = [];
    const unlisten = await b.listen("harness_event", (e) => seen.push(e));
    let otherDone;
    const otherSeen = new Promise((r) => { otherDone = r; });
    await b.listen("harness_event", (e) => { other.push(e); if (other.length === 2) otherDone(); });
    await b.invoke("harness_emit", { event: "harness_event", payload: { n: 1, text: "\u2028</script>" } });
    await new Promise((r) => setTimeout(r, 0));
    await unlisten();
    await b.invoke("harness_emit", { event: "harness_event", payload: { n: 2 } });
    await otherSeen;
    report("events", true, { seen, other });

    // The message handler and the key live in the frame's own script world:
    // nothing of them is visible here, and hooks on the page's prototypes see
    // only the call's own data.
    const hooked = { keySetter: 0, keyProperty: false };
    Object.defineProperty(Object.prototype, "key", { configurable: true, set() { hooked.keySetter++; } });
    Object.prototype.toJSON = function () {
      if (Object.prototype.hasOwnProperty.call(this, "key")) hooked.keyProperty = true;
      return this;
    };
    await settle("hooked_call", withTimeout(b.invoke("launcher_version"), 5000));
    delete Object.prototype.toJSON;
    delete Object.prototype.key;
    report("hooks", true, { ...hooked, handler: typeof channel.duskmere });

    // Garbage in call events: none may reach the table or stop the bridge.
    for (const junk of ["not json", "", "[]", "null", "{\"id\":\"x\"}", "{\"id\":-1}\n{}", 42, { id: 3 }, [1, 2],
      "{".repeat(100000), "x".repeat(40 * 1024 * 1024), "{\"id\":900001,\"kind\":\"invoke\",\"name\":\"harness_record\"}\n{\"a\":1e400}",
      "{\"id\":900002,\"kind\":\"invoke\",\"name\":\"harness_record\"}\n" + "[".repeat(1000000)])
      forge(junk);
    await settle("good_call", b.invoke("harness_record", { tag: "good_call" }));
    await settle("alive_after_malformed", b.invoke("launcher_version"));

    // A large call is parsed off the window's thread; the small one after it
    // still reaches the table second.
    await settle("order", Promise.all([b.invoke("harness_echo", { tag: "first", pad: "x".repeat(200000) }),
      b.invoke("harness_echo", { tag: "second" })]).then((r) => r.map((x) => x.tag)));

    // Lone surrogates are sent as escapes that no UTF-8 reader takes; the call
    // is still answered, with U+FFFD in their place.
    await settle("lone_surrogate", withTimeout(b.invoke("harness_echo", { text: "bob\ud83d", name: "\udc00x" }), 5000));

    // Nesting far deeper than any real payload is refused, not a crash.
    const deep = JSON.parse("[".repeat(200000) + "]".repeat(200000));
    await settle("deep_payload", b.invoke("plugin:event|emit", { event: "deep", payload: deep }));
    await settle("alive_after_deep", b.invoke("launcher_version"));
    // Under the size bound in UTF-16 units but over it in UTF-8: still answered.
    let huge = "pending";
    b.invoke("harness_record", { s: "\u20ac".repeat(11200000) })
      .then(() => { huge = "resolved"; }, (e) => { huge = String(e); });
    await b.invoke("launcher_version");
    report("huge_utf8", true, huge);

    // The asset scheme.
    const text = async (path) => { const r = await fetch(path); return { type: r.headers.get("content-type"), body: await r.text() }; };
    await settle("asset_root", text("/"));
    await settle("asset_index", text("/index.html"));
    await settle("asset_missing", text("/missing.js"));

    // Drag regions: presses on the region itself are taken; others pass.
    document.body.insertAdjacentHTML("beforeend",
      '<div id="bar" data-drag-region><span id="child">t</span></div><div id="off" data-drag-region="false"></div>');
    const pageSaw = [];
    document.addEventListener("mousedown", (e) => pageSaw.push(e.target.id));
    const press = (id, detail, button) => {
      const ev = new MouseEvent("mousedown", { bubbles: true, cancelable: true, detail, button });
      document.getElementById(id).dispatchEvent(ev);
      return ev.defaultPrevented;
    };
    report("drag", true, {
      bar: press("bar", 1, 0), barDouble: press("bar", 2, 0), barRight: press("bar", 1, 2),
      child: press("child", 1, 0), off: press("off", 1, 0), pageSaw,
    });
  }

  // The window may not be taken to the local page by a page of another origin.
  async function navigateToLocal() {
    const before = location.href;
    location.href = "duskmere://localhost/";
    await new Promise((r) => setTimeout(r, 1500));
    report("navigation_refused", true, location.href === before);
  }

  async function remoteSuite() {
    const b = window.nativeBridge;
    report("remote_shape", true, typeof b === "object" && typeof b.invoke === "function");
    await settle("remote_get_config", b.invoke("get_config"));
    await settle("remote_version", b.invoke("launcher_version"));
    await settle("remote_non_object_args", b.invoke("get_config", 5));
    await settle("remote_minimize", b.minimizeWindow());
    report("remote_handler", true, typeof channel.duskmere);
  }

  // A foreign frame over the whole local page; the run goes on in the frame
  // and the pages that it leads to.
  async function framedSuite() {
    const frame = document.createElement("iframe");
    frame.src = params.get("frame");
    frame.style.cssText = "position:fixed;left:0;top:0;width:100vw;height:100vh;border:0;z-index:2147483647";
    document.body.appendChild(frame);
    await new Promise(() => {});
  }

  // A website page with many calls in flight and a listener that keeps hearing
  // events, under a foreign frame whose link the test clicks; the pages it
  // leads to must get nothing of this page's answers or events.
  async function raceSuite() {
    const b = window.nativeBridge;
    let answered = 0, heard = 0;
    await b.listen("harness_event", () => { heard++; });
    const caller = async (i) => {
      for (;;) {
        await b.invoke("harness_later", { ms: (i * 7) % 40, secret: "OLDPAGE-ANSWER", i });
        answered++;
      }
    };
    for (let i = 0; i < 24; ++i) caller(i);
    (async () => {
      for (;;) await b.invoke("harness_emit", { event: "harness_event", payload: { secret: "OLDPAGE-EVENT" } });
    })();
    const frame = document.createElement("iframe");
    frame.src = params.get("frame") + "?round=" + params.get("round");
    frame.style.cssText = "position:fixed;left:0;top:0;width:100vw;height:100vh;border:0;z-index:2147483647";
    const loaded = new Promise((r) => frame.addEventListener("load", r));
    document.body.appendChild(frame);
    await loaded;
    while (answered < 50 || heard < 5) await new Promise((r) => setTimeout(r, 20));
    report("race_ready_" + params.get("round"), true, { answered, heard });
    await new Promise(() => {});
  }

  // WebKit's own dialogs and a tooltip with texts of millions of characters,
  // while the test watches the window's thread and points at the tooltip. The
  // local page's dialogs are answered by the harness.
  async function dialogSuite() {
    const b = window.nativeBridge;
    const admitted = location.protocol === "duskmere:";
    const answered = () => (admitted ? b.invoke("harness_answer_dialog", { ok: true }) : null);
    const big = "A".repeat(10000000);
    const frame = document.createElement("iframe");
    document.body.appendChild(frame);
    report("watch", true, true);
    const results = {};
    await answered();
    results.confirm = confirm(big);
    await answered();
    const answer = prompt(big, "B".repeat(10000000));
    results.prompt = answer === null ? null : answer.length;
    // The page's own alert is the bridge's; a frame's is WebKit's.
    await answered();
    results.alert = String(frame.contentWindow.alert(big));
    const tip = document.createElement("div");
    tip.title = "T".repeat(5000000);
    tip.style.cssText = "position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:2147483647";
    document.body.appendChild(tip);
    report("hover_ready", true, null);
    await new Promise((r) => setTimeout(r, 4000));
    tip.remove();
    await new Promise((r) => setTimeout(r, 300));
    report("watch", true, false);
    report("dialogs", true, results);
  }

  // Real drags of the test's drag source: a dragged file may be read only
  // once it is dropped. The file of a drag that only hovers is read while it
  // hovers; both files are read on each drop.
  async function dropSuite() {
    const b = window.nativeBridge;
    const dir = await b.invoke("harness_fixture");
    const read = (name) => b.fs.readTextFile(dir + "/" + name).then((t) => "read " + t, (e) => String(e));
    const hovers = [], drops = [];
    let reading = false, secondDrop;
    const second = new Promise((r) => { secondDrop = r; });
    document.addEventListener("dragover", (e) => {
      e.preventDefault();
      if (reading) return;
      reading = true;
      read("hovered.txt").then((result) => { hovers.push(result); reading = false; });
    }, true);
    document.addEventListener("drop", async (e) => {
      e.preventDefault();
      drops.push({ dropped: await read("dropped.txt"), hovered: await read("hovered.txt") });
      report("dropped_" + drops.length, true, null);
      if (drops.length === 2) secondDrop();
    }, true);
    report("drop_ready", true, null);
    await second;
    report("drops", true, { hovers, drops });
  }

  // Large calls for as long as the test clicks, each answered or refused;
  // deeply nested ones written by hand beside them. With route=facility, a
  // file-system operation's large arguments instead.
  async function floodSuite() {
    const b = window.nativeBridge;
    const pad = "x".repeat(28 * 1024 * 1024);
    const deep = "[".repeat(4000000) + "]".repeat(4000000);
    const results = {};
    const count = (r) => { results[r] = (results[r] || 0) + 1; };
    let flooding = true;
    setTimeout(() => { flooding = false; }, 8000);
    const stream = async () => {
      while (flooding) {
        await b.invoke("launcher_version", { pad }).then(() => count("answered"), (e) => { count(String(e)); return new Promise((r) => setTimeout(r, 5)); });
      }
    };
    // A facility's arguments of fifteen million values, under the size bound,
    // written once and sent by hand; its answers are picked from the answer
    // events.
    const values = '{"path":"/nonexistent","values":[' + "0,".repeat(14999999) + "0]}";
    const answers = new Map();
    document.addEventListener("duskmere:answer", (e) => {
      const text = String(e.detail), a = text.indexOf("\n"), settle = answers.get(Number(text.slice(0, a)));
      if (settle) settle(JSON.parse(text.slice(text.indexOf("\n", a + 1) + 1)));
    });
    let nextFacility = 700000;
    const facility = async () => {
      while (flooding) {
        const id = nextFacility++;
        const answer = new Promise((r) => answers.set(id, r));
        forge('{"id":' + id + ',"kind":"op","facility":"fs","operation":"exists"}\n' + values);
        const result = String(await answer);
        answers.delete(id);
        count("facility: " + result);
        if (result.startsWith("bridge busy")) await new Promise((r) => setTimeout(r, 5));
      }
    };
    // Events of 8 to 28 MiB emitted to three of the page's own listeners, each
    // one followed at once by a small one from a command's worker thread; each
    // stream sends its next pair as soon as its last one arrived, which must
    // be in that order.
    const sizes = params.get("route") === "events" ? [8, 18, 28].map((mib) => "x".repeat(mib * 1024 * 1024 - 64) + '"\\\u2028') : [];
    const events = async (name) => {
      let seen = [], arrived = null;
      await b.listen(name, (e) => { seen.push(e.payload); if (e.payload.native && arrived) arrived(); });
      await b.listen(name, () => {});
      await b.listen(name, () => {});
      for (let i = 0; flooding; ++i) {
        seen = [];
        const got = new Promise((r) => { arrived = r; });
        const sent = (promise) => promise.then(() => true, (e) => { count(String(e)); return false; });
        const emitted = sent(b.invoke("plugin:event|emit", { event: name, payload: { n: i, pad: sizes[i % 3] } }));
        const native = sent(b.invoke("harness_emit", { event: name, payload: { n: i, native: true } }));
        // An emit is answered once its event is on its way: it has arrived by then.
        const large = await emitted;
        if (!(await native)) { await new Promise((r) => setTimeout(r, 5)); continue; }
        await got;
        if (!large) continue;
        const [first, second] = seen;
        count(seen.length === 2 && first.n === i && first.pad === sizes[i % 3] && second.n === i ? "arrived" : "arrived out of order");
      }
    };
    let streams;
    if (params.get("route") === "facility") {
      streams = [facility()];
    } else if (params.get("route") === "events") {
      streams = [events("flood_a"), events("flood_b")];
    } else {
      for (let i = 0; i < 4; ++i) forge('{"id":' + (800000 + i) + ',"kind":"invoke","name":"launcher_version"}\n{"a":' + deep + "}");
      streams = [stream(), stream(), stream()];
    }
    report("flood_started", true, null);
    await Promise.all(streams);
    report("flood", true, results);
  }

  const suites = { local: localSuite, remote: remoteSuite, navigate: navigateToLocal, framed: framedSuite, race: raceSuite, dialogs: dialogSuite, drop: dropSuite, flood: floodSuite };
  const suite = params.get("suite") || (location.protocol === "duskmere:" ? "local" : "remote");
  if (!suites[suite]) return;  // a page that runs its own checks
  document.addEventListener("DOMContentLoaded", async () => {
    try {
      await suites[suite]();
    } catch (e) {
      report("probe_failed", false, String(e && e.stack || e));
    }
    channel.harness.postMessage("done");
    // The local page ends the run through its close button's operation.
    if (suite === "local") window.nativeBridge.closeWindow();
    else channel.harness.postMessage("exit");
  });
})();
