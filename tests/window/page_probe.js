// Runs in the launcher page of the harness: waits for the page's own boot,
// then reports how the real engine lays it out and styles it.
(function () {
  if (window.top !== window) return;
  const channel = window.webkit.messageHandlers;
  const report = (name, ok, value) =>
    channel.harness.postMessage(JSON.stringify({ name, ok, value: value === undefined ? null : value }));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (what, test) => {
    for (const end = Date.now() + 60000; !test(); await sleep(50)) if (Date.now() > end) throw new Error("waited for " + what);
  };
  const $ = (id, doc = document) => doc.getElementById(id);
  const style = (el) => getComputedStyle(el);
  const tracks = (el) => el.ownerDocument.defaultView.getComputedStyle(el).gridTemplateColumns.split(" ").map(parseFloat);

  // The main screen's grid in a frame of the given width (media queries follow the frame).
  async function layoutAt(width) {
    const frame = document.createElement("iframe");
    frame.style.cssText = `position: fixed; left: 0; top: 0; width: ${width}px; height: 700px; border: 0`;
    frame.src = location.href;
    document.body.appendChild(frame);
    await until("frame style", () => frame.contentDocument && $("localStyle", frame.contentDocument) &&
      frame.contentDocument.readyState === "complete" && $("localStyle", frame.contentDocument).media === "all");
    // Its script boots to the sign-in screen (or stops without a bridge) before the switch.
    await until("frame script", () => typeof frame.contentWindow.rpc === "function");
    await sleep(300);
    const doc = frame.contentDocument;
    $("curtain", doc).hidden = true;
    $("app", doc).classList.add("active");
    const layout = doc.querySelector(".layout");
    const result = { columns: tracks(layout).length, overflowY: frame.contentWindow.getComputedStyle(layout).overflowY };
    frame.remove();
    return result;
  }

  // Whether the player can select text: the page's own texts, a news body, a field, a button.
  function selection() {
    const news = document.createElement("div");
    news.className = "news-body";
    $("newsList").appendChild(news);
    const of = (el) => style(el).webkitUserSelect || style(el).userSelect;
    const result = { page: of(document.body), news: of(news), field: of($("loginUser")), button: of($("loginBtn")) };
    news.remove();
    return result;
  }

  async function run() {
    await until("boot", () => typeof window.tryRestore === "function" && $("versionTag").textContent !== "v0.1.0");
    await until("style fall-back", () => $("localStyle").media === "all");
    await sleep(200);
    report("boot", true, {
      version: $("versionTag").textContent,
      loginErr: $("loginErr").textContent,
      curtain: style($("curtain")).display,
      app: style($("app")).display,
      wizard: style($("installWizard")).display,
      modal: style($("settingsModal")).display,
      banner: style($("updateBanner")).display,
      focused: document.activeElement && document.activeElement.id,
    });

    const root = style(document.documentElement);
    const palette = {};
    for (const name of ["--bg-deep", "--bg-card", "--bg-card-edge", "--parchment", "--parchment-soft", "--gold",
      "--gold-bright", "--gold-deep", "--crimson", "--moss", "--shadow-deep"]) palette[name] = root.getPropertyValue(name).trim();
    report("look", true, {
      palette,
      rootFontSize: root.fontSize,
      bodyBackground: style(document.body).backgroundColor,
      bodyColor: style(document.body).color,
      buttonFont: style($("loginBtn")).fontFamily,
      buttonCase: style($("loginBtn")).textTransform,
      buttonWidth: $("loginBtn").getBoundingClientRect().width,
      frameWidth: document.querySelector(".login-frame").getBoundingClientRect().width,
      errColor: style($("loginErr")).color,
      fieldBackground: style($("loginUser")).backgroundColor,
      selection: selection(),
    });

    const z = (id) => Number(style($(id)).zIndex);
    report("stacking", true, [z("curtain"), z("installWizard"), z("updateBanner"), z("settingsModal"), z("app")]);

    // The glow steps from the page's timer: over one period an enabled button
    // shows its three levels, as the opacity of the glow layer painted once
    // (a step is then no repaint of a shadow); a disabled one no glow at all.
    const play = $("playBtn");
    const layer = () => getComputedStyle(play, "::after");
    const glow = {
      disabled: style(play).boxShadow,
      disabledLayer: layer().display,
      layerWillChange: layer().willChange,
      periods: GLOWS.map((g) => g.period),
    };
    // Windows of tests running side by side take the focus from each other:
    // this one counts as focused.
    document.hasFocus = () => true;
    window.dispatchEvent(new Event("focus"));
    play.disabled = false;
    const shadows = new Set();
    const opacities = new Set();
    for (const end = Date.now() + 2900; Date.now() < end; await sleep(40)) {
      shadows.add(style(play).boxShadow);
      opacities.add(layer().opacity);
    }
    glow.levels = opacities.size;
    glow.brightest = Math.max(...[...opacities].map(Number));
    glow.buttonShadows = shadows.size;
    glow.layerShadow = layer().boxShadow !== "none";
    glow.animation = style(play).animationName;
    play.disabled = true;
    report("glow", true, glow);
    report("bars", true, { property: style($("installFileBar")).transitionProperty, duration: style($("installFileBar")).transitionDuration });

    // The main screen at the window's own width.
    $("curtain").hidden = true;
    $("app").classList.add("active");
    const wide = tracks(document.querySelector(".layout"));
    report("layout", true, {
      window: innerWidth,
      wide: { columns: wide.length, ratio: wide.length === 2 ? wide[0] / wide[1] : null },
      narrow: await layoutAt(800),
      edge: await layoutAt(820),
      past: await layoutAt(821),
    });

    // An uncaught error of the page's own code shows in the sign-in line.
    const thrower = document.createElement("script");
    thrower.textContent = 'setTimeout(() => { throw new Error("kaboom"); }, 0);';
    document.body.appendChild(thrower);
    await until("error line", () => $("loginErr").textContent !== "");
    report("scriptError", true, $("loginErr").textContent);
  }

  document.addEventListener("DOMContentLoaded", async () => {
    try {
      await run();
    } catch (e) {
      report("probe_failed", false, String((e && e.stack) || e));
    }
    channel.harness.postMessage("done");
    window.nativeBridge.closeWindow();
  });
})();
