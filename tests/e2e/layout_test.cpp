// The main screen in the real launcher window at the widths it allows, with
// the stand-in's long texts (markup in every text): no two text boxes of a
// realm card, a task row or a roster row overlap or leave their row, the
// progress bars keep their width, the roster's columns line up, the top bar's
// controls stay in the window, no name is cut at the usual width, and the
// headings are in the web font the stand-in serves. A screenshot of each width goes to
// e2e-screenshots/layout-<width>.png.
#include "driver.hpp"
#include "services.hpp"

namespace {

using namespace duskmere;
using namespace duskmere::e2e;

// Per row kind, the boxes that must keep apart, then the checks of the page
// as it lies now.
constexpr const char* measure_js = R"JS(
const kinds = {
  realm: ["#realmStatusGrid .realm-card", [".realm-dot", ".realm-name", ".realm-status-text", ".uptime-val", ".uptime-lbl"]],
  task: ["#tasksList .task-pane.active .task-row", [".task-title", ".task-desc", ".task-progressbar", ".task-reward", ".task-claim, .task-claimed"]],
  roster: ["#rosterList .roster-row", [".roster-dot", ".roster-acct", ".roster-name", ".roster-sub", ".roster-lvl", ".roster-hk"]],
};
const problems = [];
const seen = {};
const box = (el) => el.getBoundingClientRect();
const apart = (a, b) => a.right <= b.left + 0.5 || b.right <= a.left + 0.5 || a.bottom <= b.top + 0.5 || b.bottom <= a.top + 0.5;
const inside = (a, o) => a.left >= o.left - 0.5 && a.right <= o.right + 0.5 && a.top >= o.top - 0.5 && a.bottom <= o.bottom + 0.5;
for (const [kind, [rows, parts]] of Object.entries(kinds)) {
  seen[kind] = 0;
  document.querySelectorAll(rows).forEach((row, i) => {
    seen[kind]++;
    const outer = box(row);
    const found = parts.map((p) => [p, row.querySelector(p)]).filter(([, el]) => el && el.getClientRects().length);
    for (const [p, el] of found) if (!inside(box(el), outer)) problems.push(`${kind} ${i}: ${p} leaves its row`);
    for (let a = 0; a < found.length; a++)
      for (let b = a + 1; b < found.length; b++)
        if (!apart(box(found[a][1]), box(found[b][1]))) problems.push(`${kind} ${i}: ${found[a][0]} overlaps ${found[b][0]}`);
  });
}
const cut = (el) => el.scrollWidth > el.clientWidth + 1;
const bars = [...document.querySelectorAll("#tasksList .task-pane.active .task-progressbar")].map((b) => box(b).width);
const rosterLefts = [...document.querySelectorAll("#rosterList .roster-row")].map((r) => Math.round(box(r.querySelector(".roster-meta")).left));
return {
  width: innerWidth,
  seen,
  problems,
  realmNamesCut: [...document.querySelectorAll(".realm-name")].filter(cut).length,
  rosterNamesCut: [...document.querySelectorAll(".roster-name")].filter(cut).length,
  narrowestBar: Math.min(...bars),
  rosterLefts: [...new Set(rosterLefts)],
  selectBackground: getComputedStyle($("tasksRealm")).backgroundColor,
  selectDrawnByPage: getComputedStyle($("tasksRealm")).appearance,
  // The launcher asks GTK for its dark variant; the engine passes it on.
  darkTheme: matchMedia("(prefers-color-scheme: dark)").matches,
  // The stand-in serves the web-font service's families; the body font stays missing.
  headingsInCinzel: document.fonts.check("600 16px Cinzel") && [...document.fonts].some((f) => f.family.replace(/"/g, "") === "Cinzel" && f.status === "loaded"),
  bodyFont: [...document.fonts].filter((f) => f.family.replace(/"/g, "") === "Fontin Sans").map((f) => f.status),
  // Every control of the top bar inside the window, whatever the user name's length.
  topBarOutside: [...document.querySelectorAll(".who a, .who .coins, .wctl")].filter((el) => box(el).right > innerWidth + 0.5).map((el) => el.id),
};
)JS";

TEST(Layout, MainScreenHoldsAtEveryWidthWithLongTexts) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
  Scene scene;
  scene.install_client();
  scene.write_config({{"client_dir", scene.client.string()},
                      {"client_version", standin::client_version},
                      {"remember_username", "demo"},
                      {"kestrine_token", standin::token_for(standin::demo_user)}});
  Standin standin(scene.dir.path(), {"--markup"});
  ASSERT_TRUE(standin.ok()) << "the stand-in did not start";
  Launcher l(E2E_LAUNCHER, standin, scene.config_home, scene.work, scene.fake_bin);
  ASSERT_TRUE(l.until("$('app').classList.contains('active') && count('#realmStatusGrid .realm-card') === 2 &&"
                      " count('#rosterList .roster-row') > 0 && count('#tasksList .task-row') > 0", 60))
      << l.state();
  l.run("click(document.querySelector('[data-tab=\"roster\"]')); await document.fonts.ready;");

  for (const int width : {700, 821, 900, 1000, 1100}) {
    SCOPED_TRACE("width " + std::to_string(width));
    ASSERT_EQ(l.resize(width, 720).value("ok", false), true);
    ASSERT_TRUE(l.until("innerWidth === " + std::to_string(width), 20)) << l.run("return innerWidth;").dump();
    l.run("await sleep(400);");
    const json m = l.run(measure_js)["ok"];
    ASSERT_TRUE(m.is_object()) << m.dump();
    EXPECT_EQ(m["seen"]["realm"], 2) << m.dump();
    EXPECT_GT(m["seen"]["task"].get<int>(), 0) << m.dump();
    EXPECT_GT(m["seen"]["roster"].get<int>(), 3) << m.dump();
    EXPECT_EQ(m["problems"], json::array()) << m.dump(1);
    EXPECT_EQ(m["realmNamesCut"], 0) << "realm names stay readable";
    if (width == 1100) EXPECT_EQ(m["rosterNamesCut"], 0);
    EXPECT_GE(m["narrowestBar"].get<double>(), 120) << "a progress bar shrank";
    EXPECT_EQ(m["rosterLefts"].size(), 1u) << "roster names start at one x: " << m["rosterLefts"].dump();
    EXPECT_EQ(m["selectBackground"], "rgb(13, 9, 5)");
    EXPECT_EQ(m["selectDrawnByPage"], "none");
    EXPECT_EQ(m["darkTheme"], true);
    EXPECT_EQ(m["headingsInCinzel"], true);
    EXPECT_EQ(m["bodyFont"], json({"error"}));
    EXPECT_EQ(m["topBarOutside"], json::array()) << m.dump();
    EXPECT_EQ(l.snapshot(artefacts() / ("layout-" + std::to_string(width) + ".png")).value("ok", false), true);
  }
}

}  // namespace
