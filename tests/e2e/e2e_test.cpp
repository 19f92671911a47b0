// The whole launcher in its real window against the stand-in: sign-in,
// installation, restore, Play, repair, tweaks, self-update and faults. Each
// test has its own settings folder, stand-in (free port) and launcher.
#include <cstring>
#include <fstream>

#include "driver.hpp"
#include "duskmere/build_config.hpp"
#include "need_display.hpp"
#include "services.hpp"

namespace {

using namespace duskmere;
using namespace duskmere::e2e;

// The page's version line for the build's version.
const std::string version_tag = "v" + std::string(build::version);

std::string file_bytes(const fs::path& p) { return test::read_file(p); }

// An unknown path gives an empty string, not an error, so `path` must be spelled exactly as in the
// synthetic client, with forward slashes.
std::string expected_bytes(const std::string& path) {
  for (const auto& f : standin::synthetic_client())
    if (f.path == path) return f.bytes;
  return {};
}

// Reads four bytes in the machine's own byte order, at any alignment: on a little-endian machine
// DB 0F C9 3F gives 0x3FC90FDB. There is no bounds check, so the caller makes sure that at + 4
// lies within `bytes`.
std::uint32_t word32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// The sign-in screen once the page's boot has run (its handlers are wired).
void wait_sign_in_screen(Launcher& launcher) {
  // ASSERT_TRUE in a helper returns from the helper only: the failure is recorded, with the page's
  // texts, and the calling test carries on.
  ASSERT_TRUE(launcher.until("document.readyState === 'complete' && text('versionTag') === '" + version_tag + "' &&"
                             " shown('curtain') && shown('loginUser')"))
      << launcher.state();
}

// Signs in through the page as demo/demo.
void sign_in(Launcher& launcher) {
  wait_sign_in_screen(launcher);
  // Returns once the click is dispatched, not once the sign-in is decided; the caller waits for
  // the screen or error text it expects.
  launcher.run("type('loginUser', 'demo'); type('loginPass', 'demo'); click('loginBtn');");
}

// Waits in two stages, as the screen can open before its lists are filled: first up to 40 seconds
// for the screen itself, then up to 30 for the contents. Tests can read the realm, news, roster
// and task lists afterwards without polling.
void wait_main_screen(Launcher& launcher) {
  ASSERT_TRUE(launcher.until("$('app').classList.contains('active') && !shown('curtain')", 40)) << launcher.state();
  ASSERT_TRUE(launcher.until("count('#realmStatusGrid .realm-card') === 2 && count('#newsList .news-item') > 0 &&"
                                " count('#rosterList .roster-row') > 0 && count('#tasksList .task-row') > 0",
                                30))
      << launcher.state();
}

// Checks the settings file every 100 ms for about 10 seconds, since the launcher saves in its own
// time. A missing or half-written file parses to something other than an object and is passed
// over, so `done` can use contains() and value() freely. On a timeout the last contents are
// returned, for the caller's checks to fail on and print.
json config_when(Scene& scene, const std::function<bool(const json&)>& done) {
  for (int i = 0; i < 100; ++i) {
    const json c = scene.config();
    if (c.is_object() && done(c)) return c;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return scene.config();
}

class EndToEnd : public testing::Test {
 protected:
  void SetUp() override { NEED_DISPLAY(); }
  Scene scene_;
  std::unique_ptr<Standin> standin_;
  std::unique_ptr<Launcher> launcher_;

  void start(std::vector<std::string> standin_args = {}, const fs::path& exe = E2E_LAUNCHER) {
    standin_ = std::make_unique<Standin>(scene_.dir.path(), std::move(standin_args));
    ASSERT_TRUE(standin_->ok()) << "the stand-in did not start";
    start_launcher(exe);
  }
  void start_launcher(const fs::path& exe = E2E_LAUNCHER) {
    // The new process starts before the old Launcher object is destroyed. A test that restarts on
    // the same settings folder therefore waits for the old process to exit first.
    launcher_ = std::make_unique<Launcher>(exe, *standin_, scene_.config_home, scene_.work, scene_.fake_bin);
  }
  // An installed client and a kept sign-in: the launcher opens on the main screen.
  void start_signed_in(std::vector<std::string> standin_args = {}, const fs::path& exe = E2E_LAUNCHER) {
    // Client and settings have to be on disk before start(), so that the launcher finds them when
    // it comes up.
    scene_.install_client();
    scene_.write_config({{"client_dir", scene_.client.string()},
                         {"client_version", standin::client_version},
                         {"remember_username", "demo"},
                         {"kestrine_token", standin::token_for(standin::demo_user)}});
    start(std::move(standin_args), exe);
    wait_main_screen(*launcher_);
  }
  // A copy of the launcher in an application folder of its own, for the updater to replace.
  fs::path launcher_copy() {
    const fs::path app_dir = scene_.dir / "app";
    fs::create_directories(app_dir);
    const fs::path copy = app_dir / "duskmere-launcher";
    // copy_file throws when the target exists, so this can be called once per scene.
    fs::copy_file(E2E_LAUNCHER, copy);
    fs::permissions(copy, fs::perms::owner_all);
    return copy;
  }
};

// 1. First start: sign-in, refused password, wizard install with moving bars, main screen.
TEST_F(EndToEnd, FirstStartSignsInInstallsAndOpensTheMainScreen) {
  // Slowed files keep the installation going long enough to watch the bars; a client this small
  // could otherwise be done before the first look.
  start({"--slow-files", "2500000"});
  Launcher& l = *launcher_;
  wait_sign_in_screen(l);
  // Waits for the web fonts and a short moment for painting, so the picture does not show fallback
  // letters.
  l.run("await document.fonts.ready; await sleep(300);");
  EXPECT_EQ(l.snapshot(artefacts() / "sign-in.png").value("ok", false), true);

  l.run("type('loginUser', 'demo'); type('loginPass', 'not-it'); click('loginBtn');");
  // An empty text is falsy, so wait_for keeps polling until some message appears, and that first
  // message must be the right one.
  EXPECT_EQ(l.wait_for("text('loginErr') || ''"), "Wrong password for demo.") << l.state();

  l.run("type('loginPass', 'demo'); click('loginBtn');");
  // The start button is waited for as well, because the size line is then read just once. The user
  // name is still in its field from the refused attempt.
  ASSERT_TRUE(l.until("shown('installWizard') && !$('installStartBtn').disabled")) << l.state();
  EXPECT_EQ(l.run("return text('installSize');")["ok"], "8 files, 0.01 GB total.");

  const fs::path target = scene_.dir / "games" / "Duskmere";
  // dump() turns the path into a quoted and escaped string literal, so any folder name can be put
  // into the script.
  l.run("type('installDir', " + json(target.string()).dump() + "); click('installStartBtn');");
  // parseFloat reads "12.5%" as 12.5. A width not set yet gives NaN, which is not greater than 5,
  // so the wait goes on.
  ASSERT_TRUE(l.until("shown('installStep2') && parseFloat($('installOverallBar').style.width) > 5")) << l.state();
  // The bars keep moving while files arrive.
  const json widths = l.run(
      "const seen = new Set(); for (let i = 0; i < 20 && shown('installStep2'); ++i) {"
      " seen.add($('installOverallBar').style.width); await sleep(100); } return [...seen];");
  // Up to 20 samples, 100 ms apart, go into a set, so equal widths count once. Two entries are
  // enough to show that the bar moved.
  EXPECT_GE(widths["ok"].size(), 2u) << widths.dump();
  EXPECT_EQ(l.snapshot(artefacts() / "wizard-in-progress.png").value("ok", false), true);

  ASSERT_TRUE(l.until("shown('installStep3')", 60)) << l.state();
  l.run("click('installFinishBtn');");
  wait_main_screen(l);
  // `test && text` yields the text itself once the test holds, so wait_for returns the string to
  // compare, or null after a timeout.
  EXPECT_EQ(l.wait_for("text('versionTag') === '" + version_tag + "' && text('versionTag')"), version_tag);
  EXPECT_EQ(l.run("return count('#rosterList .roster-row');")["ok"], 36);
  EXPECT_EQ(l.wait_for("text('whoName')"), "demo");
  l.run("await document.fonts.ready; await sleep(300);");
  EXPECT_EQ(l.snapshot(artefacts() / "main-screen.png").value("ok", false), true);

  // The settings may be saved later than the screen changes, hence the wait for the key.
  const json config = config_when(scene_, [](const json& c) { return c.contains("client_dir"); });
  EXPECT_EQ(config.value("client_dir", ""), target.string()) << config.dump();
  EXPECT_EQ(config.value("client_version", ""), standin::client_version);
  for (const auto& f : standin::synthetic_client()) EXPECT_EQ(file_bytes(target / f.path), f.bytes) << f.path;
}

// The web view keeps its storage and caches in folders named after the
// application identifier, not after the program (the test's own private home
// folders, tests/support/private_home_main.cpp).
TEST_F(EndToEnd, WebViewDataLiesUnderTheApplicationIdentifier) {
  start();
  Launcher& l = *launcher_;
  wait_sign_in_screen(l);
  // Gives the web view something to keep on disk.
  l.run("localStorage.setItem('probe', 'kept');");
  // Scene redirects only XDG_CONFIG_HOME for the launcher. The data and cache homes are inherited
  // from this process, so both sides see the same folders; the two variables must be set here.
  const fs::path data = fs::path(std::getenv("XDG_DATA_HOME")) / build::app_identifier;
  const fs::path cache = fs::path(std::getenv("XDG_CACHE_HOME")) / build::app_identifier;
  // The error_code forms make a missing folder, or one that changes during the walk, count as
  // having no files yet instead of throwing.
  const auto has_files = [](const fs::path& folder) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file()) return true;
    return false;
  };
  // The web view writes its files some time after the page has run, so both folders get up to 10
  // seconds.
  for (int i = 0; i < 100 && !(has_files(data) && has_files(cache)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(has_files(data)) << data;
  EXPECT_TRUE(has_files(cache)) << cache;
  const std::string program = fs::path(E2E_LAUNCHER).filename();
  // Checked only after files have turned up in the right place; earlier, an absent folder would
  // prove nothing.
  EXPECT_FALSE(fs::exists(fs::path(std::getenv("XDG_DATA_HOME")) / program));
  EXPECT_FALSE(fs::exists(fs::path(std::getenv("XDG_CACHE_HOME")) / program));
}

// 2. A kept sign-in opens the main screen on the next start without typing.
TEST_F(EndToEnd, KeptSignInIsRestoredOnTheNextStart) {
  scene_.install_client();
  // With a client on record but no token, sign-in leads straight to the main screen and not to the
  // wizard.
  scene_.write_config({{"client_dir", scene_.client.string()}, {"client_version", standin::client_version}});
  start();
  sign_in(*launcher_);
  wait_main_screen(*launcher_);
  const json kept = config_when(scene_, [](const json& c) { return c.contains("kestrine_token"); });
  EXPECT_EQ(kept.value("remember_username", ""), "demo");
  launcher_->run("window.nativeBridge.closeWindow();");
  // wait_exit gives -1 for a timeout or a death by signal, so 0 means the launcher closed by
  // itself. It also guarantees that the two launchers do not run at the same time.
  EXPECT_EQ(launcher_->wait_exit(20), 0);

  start_launcher();
  wait_main_screen(*launcher_);
  EXPECT_EQ(launcher_->wait_for("text('whoName')"), "demo");
  // An empty password field shows that the restored session did not come from a refilled form.
  EXPECT_EQ(launcher_->run("return $('loginPass').value;")["ok"], "");
}

// 3. Play: realm-list override, pre-flight fetches a damaged addon file, wine started.
TEST_F(EndToEnd, PlayUpdatesTheAddonWritesTheRealmListAndStartsWine) {
  start_signed_in();
  Launcher& l = *launcher_;
  const fs::path addon = scene_.client / "Interface/AddOns/Duskmere/Duskmere.lua";
  // The file is damaged only once the launcher is on its main screen, which leaves it to the check
  // made on Play to notice.
  test::write_file(addon, "-- damaged\n");

  // Save judges the folder again and enables Play when that answer comes, even
  // in the middle of a run: Play is pressed only once Save's "Ready." is shown.
  ASSERT_TRUE(l.until("text('playStatus') === 'Ready.'")) << l.state();
  l.run("click('settingsBtn');");
  ASSERT_TRUE(l.until("shown('settingsModal')")) << l.state();
  // The old "Ready." is wiped before saving, so the one waited for next must be new. The spaces
  // around the host are deliberate: the settings and the realm list are expected to hold it
  // trimmed.
  l.run("type('settingsRealmHost', '  logon.duskmere.test  '); $('playStatus').textContent = ''; click('settingsSaveBtn');");
  ASSERT_TRUE(l.until("!shown('settingsModal') && text('playStatus') === 'Ready.' && !$('playBtn').disabled")) << l.state();
  EXPECT_EQ(config_when(scene_, [](const json& c) { return c.value("realmlist_host", "") != ""; }).value("realmlist_host", ""),
            "logon.duskmere.test");

  // Each status line with Play's state as it was shown: asked for afterwards,
  // Play may already be back on a slow machine.
  l.run(
      "window.__status = []; new MutationObserver(() => window.__status.push([text('playStatus'), $('playBtn').disabled]))"
      ".observe($('playStatus'), {childList: true, characterData: true, subtree: true}); click('playBtn');");
  EXPECT_EQ(l.wait_for("text('playStatus') === 'Launched. May the Light watch over you.' && text('playStatus')"),
            "Launched. May the Light watch over you.")
      << l.state();
  // Each entry is a pair of status text and whether Play was disabled at that moment. The observer
  // reports once per batch of changes, so it keeps the texts that were left standing, not each
  // assignment.
  const json seen = l.run("return window.__status;")["ok"];
  bool updated = false, disabled_when_launched = false;
  for (const auto& s : seen) {
    const std::string line = s[0].get<std::string>();
    // "1 file" means that nothing but the damaged file was fetched. The size in between is left
    // open.
    updated = updated || (line.starts_with("Updated 1 file (") && line.ends_with(" MB)."));
    if (line == "Launched. May the Light watch over you.") disabled_when_launched = s[1] == true;
  }
  EXPECT_TRUE(updated) << seen.dump();
  EXPECT_TRUE(disabled_when_launched) << seen.dump();
  EXPECT_TRUE(l.until("!$('playBtn').disabled", 10)) << "Play did not come back";

  EXPECT_EQ(file_bytes(addon), expected_bytes("Interface/AddOns/Duskmere/Duskmere.lua"));
  EXPECT_EQ(file_bytes(scene_.client / "realmlist.wtf"), "set realmlist logon.duskmere.test\n");
  std::string log;
  // Wine runs as a process of its own and may write its log after the page says "Launched", so the
  // log gets up to 5 seconds to appear.
  for (int i = 0; i < 50 && log.empty(); ++i, std::this_thread::sleep_for(std::chrono::milliseconds(100)))
    log = fs::exists(scene_.wine_log) ? file_bytes(scene_.wine_log) : "";
  // The fake wine prints the realm list from its working folder, so this also proves that the
  // launcher started it in the client folder and had written realmlist.wtf by then.
  EXPECT_EQ(log, "args: " + (scene_.client / "WoW.exe").string() + "\ncwd: " + scene_.client.string() +
                     "\nrealmlist: set realmlist logon.duskmere.test\n");
}

// 4. Settings Repair restores deleted Data/ files byte for byte.
TEST_F(EndToEnd, RepairRestoresDeletedFiles) {
  start_signed_in();
  Launcher& l = *launcher_;
  fs::remove(scene_.client / "Data/common.MPQ");
  fs::remove(scene_.client / "Data/patch-2.MPQ");
  l.run("click('settingsBtn');");
  ASSERT_TRUE(l.until("shown('settingsModal')")) << l.state();
  l.run("click('repairBtn');");
  const json status = l.wait_for("(text('repairStatus') || '').startsWith('Repaired ') && text('repairStatus')", 40);
  // Two files were deleted and the synthetic client has eight, so a pass that fetched intact files
  // again would show a higher first number.
  EXPECT_TRUE(status.is_string() && status.get<std::string>().starts_with("Repaired 2/8 (")) << l.state();
  EXPECT_EQ(file_bytes(scene_.client / "Data/common.MPQ"), expected_bytes("Data/common.MPQ"));
  EXPECT_EQ(file_bytes(scene_.client / "Data/patch-2.MPQ"), expected_bytes("Data/patch-2.MPQ"));
}

// 5. Tweaks: an edit is saved at once; Apply patches WoW.exe.
TEST_F(EndToEnd, TweaksAutosaveAndApplyPatchesTheExecutable) {
  start_signed_in();
  Launcher& l = *launcher_;
  l.run("click(document.querySelector('[data-tab=\"tweaks\"]'));");
  ASSERT_TRUE(l.until("shown('tw_fieldOfView')")) << l.state();
  l.run("type('tw_fieldOfView', '90');");
  // is_object() comes before value(), which throws on other JSON types. Waiting here, before Apply
  // is clicked, shows that the edit alone was enough to save it.
  const json saved = config_when(scene_, [](const json& c) {
    return c.contains("tweaks") && c["tweaks"].is_object() && c["tweaks"].value("fieldOfView", json()) == 90;
  });
  EXPECT_EQ(saved["tweaks"]["fieldOfView"], 90) << saved.dump();

  l.run("click('tweaksApplyBtn');");
  EXPECT_EQ(l.wait_for("text('tweaksStatus') === 'Patched WoW.exe ✓' && text('tweaksStatus')"), "Patched WoW.exe ✓")
      << l.state();
  const std::string exe = file_bytes(scene_.client / "WoW.exe");
  // Fatal on purpose: the reads below do not check their offsets. Equal length also shows that the
  // program was patched in place.
  ASSERT_EQ(exe.size(), expected_bytes("WoW.exe").size());
  // The angle is stored as a 32-bit float in radians: 90 degrees is pi/2, about 1.5708, whose bits
  // are 0x3FC90FDB.
  EXPECT_EQ(word32(exe, 0x4089B4), 0x3FC90FDBu);  // 90 degrees
  // The bits of the float 10000.0. The test typed only the field of view, so this value and the
  // two bytes below have to be right without any input.
  EXPECT_EQ(word32(exe, 0x40FED8), 0x461C4000u);  // far clip 10000
  // Only one bit is compared, so the other bits of this byte may hold anything. The cast keeps a
  // byte above 0x7F from turning negative.
  EXPECT_EQ(static_cast<unsigned char>(exe[0x126]) & 0x20, 0x20);
  EXPECT_EQ(static_cast<unsigned char>(exe[0x3A4869]), 0x27);
}

// 6. Update: the banner, Install & Restart on a copy, the ".old" file, the new process.
TEST_F(EndToEnd, UpdateReplacesTheLauncherAndStartsTheNewOne) {
  const fs::path copy = launcher_copy();
  const fs::path app_dir = copy.parent_path();
  const fs::path marker = scene_.dir / "new-launcher-ran";
  // The "new launcher" is a script that writes down the path it was started by.
  const std::string next = "#!/bin/sh\necho \"$0\" > '" + marker.string() + "'\n";
  test::write_file(scene_.dir / "next-launcher", next);

  start_signed_in({"--update-file", (scene_.dir / "next-launcher").string(), "--offer-update"}, copy);
  Launcher& l = *launcher_;
  ASSERT_TRUE(l.until("$('updateBanner').classList.contains('show')")) << l.state();
  EXPECT_EQ(l.run("return text('updateMsg');")["ok"], "Update 0.1.11 is available — Faster downloads and a brighter banner.");
  l.run("click('updateInstallBtn');");
  // The old process has to leave by itself with status 0 after the click; nothing here stops it.
  EXPECT_EQ(l.wait_exit(30), 0);
  std::string ran;
  // The replacement is not a child this test can wait for, so its marker file is polled for up to
  // 5 seconds.
  for (int i = 0; i < 50 && ran.empty(); ++i, std::this_thread::sleep_for(std::chrono::milliseconds(100)))
    ran = fs::exists(marker) ? file_bytes(marker) : "";
  // $0 is the path of the copy, so the new program was started from the very place of the old one.
  EXPECT_EQ(ran, copy.string() + "\n");
  EXPECT_EQ(file_bytes(copy), next);
  // The script now in place runs none of the launcher's startup code, which calls
  // remove_update_leftover, so the ".old" file is still there to look at. Only its size is
  // compared.
  EXPECT_EQ(fs::file_size(app_dir / "duskmere-launcher.old"), fs::file_size(E2E_LAUNCHER));
}

// 6b. A digest that does not match the download leaves the launcher as it was.
TEST_F(EndToEnd, UpdateWithAWrongDigestIsRefusedAndChangesNothing) {
  const fs::path copy = launcher_copy();
  const fs::path app_dir = copy.parent_path();
  test::write_file(scene_.dir / "next-launcher", "#!/bin/sh\nexit 0\n");

  start_signed_in({"--update-file", (scene_.dir / "next-launcher").string(), "--offer-update", "--bad-update-digest"},
                  copy);
  Launcher& l = *launcher_;
  ASSERT_TRUE(l.until("$('updateBanner').classList.contains('show')")) << l.state();
  l.run("click('updateInstallBtn');");
  const json message = l.wait_for("(text('updateMsg') || '').startsWith('Update failed: ') && text('updateMsg')");
  // Checks the start of the message only; the digests that follow depend on the file.
  EXPECT_TRUE(message.is_string() && message.get<std::string>().starts_with("Update failed: sha256 mismatch: expected "))
      << message.dump();
  // An enabled button means the user can try again after the refusal.
  EXPECT_TRUE(l.until("!$('updateInstallBtn').disabled", 10));
  EXPECT_EQ(fs::file_size(copy), fs::file_size(E2E_LAUNCHER));
  EXPECT_FALSE(fs::exists(app_dir / "duskmere-launcher.old"));
  EXPECT_EQ(l.run("return text('versionTag');")["ok"], version_tag);  // still the running launcher
}

// 7a. The API down at sign-in, then answering with an HTML page.
TEST_F(EndToEnd, ApiDownAtSignInSaysTheAetherIsSilent) {
  // Only the API fails: the page itself still has to load, or sign_in would already fail at the
  // sign-in screen.
  start({"--api-down"});
  sign_in(*launcher_);
  EXPECT_EQ(launcher_->wait_for("text('loginErr')"), "The aether is silent.") << launcher_->state();
  ASSERT_TRUE(standin_->faults({{"api_down", false}, {"not_json", true}}));
  // The message is cleared first because the same text is expected again; without that the wait
  // would succeed on the old one. Name and password are still in their fields.
  launcher_->run("$('loginErr').textContent = ''; click('loginBtn');");
  EXPECT_EQ(launcher_->wait_for("text('loginErr')"), "The aether is silent.") << launcher_->state();
  EXPECT_TRUE(launcher_->run("return shown('curtain');")["ok"] == true);
}

// 7b. An authentication error text mid-session signs the player out.
TEST_F(EndToEnd, AuthErrorMidSessionSignsOut) {
  start_signed_in();
  // Switched on only after the main screen is complete, so the error meets a session that was
  // working.
  ASSERT_TRUE(standin_->faults({{"auth_error", "Your session has expired."}}));
  // Choosing another realm for the tasks makes the page send a request, and its reply carries the
  // error text.
  launcher_->run("const s = $('tasksRealm'); s.value = '2'; s.dispatchEvent(new Event('change', {bubbles: true}));");
  ASSERT_TRUE(launcher_->until("shown('curtain') && !$('app').classList.contains('active')")) << launcher_->state();
  // value() with a null default treats a removed key and an explicit null alike, so either way of
  // forgetting the token passes.
  const json config = config_when(scene_, [](const json& c) { return c.value("kestrine_token", json()).is_null(); });
  EXPECT_TRUE(config.value("kestrine_token", json()).is_null()) << config.dump();
}

// 7c. Markup in every text of every reply shows as text.
TEST_F(EndToEnd, MarkupInRepliesShowsAsText) {
  scene_.install_client();
  // No token is kept, so the sign-in form opens and its error text can be tested too.
  scene_.write_config({{"client_dir", scene_.client.string()}, {"client_version", standin::client_version}});
  start({"--markup"});
  Launcher& l = *launcher_;
  wait_sign_in_screen(l);
  l.run("type('loginUser', 'demo'); type('loginPass', 'wrong'); click('loginBtn');");
  // textContent leaves out real tags. Seeing "<b>" in it means that the markup was inserted as
  // plain text.
  EXPECT_TRUE(l.until("(text('loginErr') || '').startsWith('<b>Wrong password')")) << l.state();
  l.run("type('loginPass', 'demo'); click('loginBtn');");
  wait_main_screen(l);
  l.run("click(document.querySelector('[data-tab=\"roster\"]'));");
  // All the texts are gathered in one script, after half a second in which an injected element
  // would have had time to act.
  const json shown_text = l.run(
      "await sleep(500); return {realms: text('realmStatusGrid'), news: text('newsList'), roster: text('rosterList'),"
      " tasks: text('tasksList'), images: count('img[src=\"x\"]'), bold: count('main b'), injected: document.body.dataset.injected || ''};")["ok"];
  EXPECT_NE(shown_text["realms"].get<std::string>().find("<b>Duskmere</b>"), std::string::npos) << shown_text.dump();
  EXPECT_NE(shown_text["news"].get<std::string>().find("<b>The Dusk Gate opens</b>"), std::string::npos);
  EXPECT_NE(shown_text["roster"].get<std::string>().find("<b>Aldren</b>"), std::string::npos);
  EXPECT_NE(shown_text["tasks"].get<std::string>().find("<b>Fifty foes</b>"), std::string::npos);
  // The opposite check: no element was created from the markup, and no script in it left its mark
  // on the body.
  EXPECT_EQ(shown_text["images"], 0);
  EXPECT_EQ(shown_text["bold"], 0);
  EXPECT_EQ(shown_text["injected"], "");
}

}  // namespace
