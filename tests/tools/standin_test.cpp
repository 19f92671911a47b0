// The stand-in services: wire format, state, malformed requests, faults, and
// the process itself on a real port.
#include <gtest/gtest.h>
#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "client_files.hpp"
#include "services.hpp"
#include "temp_dir.hpp"
#include "web_fonts.hpp"
#include "website.hpp"

namespace {

using namespace duskmere::standin;
using duskmere::test::TempDir;

// googletest builds a new fixture for each test, so a claim made or a fault set in one test does
// not reach the next.
class StandinServices : public testing::Test {
 protected:
  Services services_{"https://127.0.0.1:1/client/", synthetic_client()};
  Faults faults_;
  // Both calls pass faults_ as it stands at that moment, so a test changes the replies by setting
  // a fault between two calls.
  Reply api(const Json& body) { return services_.server_api(body.dump(), faults_); }
  Reply account(const Json& body) { return services_.account_service(body.dump(), faults_); }
  // Adds the demo user's token to a request. The members are copied after it, so a token given in
  // the body would replace the demo one. The body must have a "request" member, or a null one is
  // sent.
  Json signed_in(Json body) {
    Json out{{"request", body["request"]}, {"token", token_for(demo_user)}};
    for (const auto& [k, v] : body.items())
      if (k != "request") out[k] = v;
    return out;
  }
  Json tasks(int realm) {
    return api(signed_in({{"request", "coinTasks"}, {"accountId", demo_account_id}, {"realmId", realm}})).body;
  }
};

// The password differs only in its first letter's case in the refused login, so the comparison has
// to be case-sensitive. The expected token is computed with token_for, which means a login must
// return the same token each time.
TEST_F(StandinServices, LoginWorksOnlyForTheDemoAccount) {
  const Reply ok = account({{"request", "login"}, {"username", "demo"}, {"password", "demo"}});
  EXPECT_EQ(ok.body["success"], true);
  EXPECT_EQ(ok.body["token"], token_for(demo_user));
  const Reply wrong = account({{"request", "login"}, {"username", "demo"}, {"password", "Demo"}});
  EXPECT_EQ(wrong.body["success"], false);
  EXPECT_EQ(wrong.body["error"], "Wrong password for demo.");
  EXPECT_EQ(account({{"request", "login"}, {"username", "nobody"}, {"password", "demo"}}).body["success"], false);
  EXPECT_EQ(account({{"request", "checkToken"}, {"token", token_for(demo_user)}}).body["username"], "demo");
  EXPECT_EQ(account({{"request", "checkToken"}, {"token", "stale"}}).body["success"], false);
}

// The bodies are raw text because several cannot be built as a Json value and dumped: cut-off or
// invalid JSON, bytes that are not UTF-8, the number 1e999 beyond a double's range, and 100000
// brackets that are opened and never closed.
TEST_F(StandinServices, MalformedRequestsGetAnErrorMember) {
  const std::string bodies[] = {"",
                                "not json",
                                "[1,2]",
                                "\"status\"",
                                "{}",
                                R"({"request":5})",
                                R"({"request":""})",
                                R"({"request":"nope","token":null})",
                                R"({"request":"status","token":7})",
                                R"({"request":"roster","token":null})",
                                R"({"request":"roster","token":null,"limit":"200"})",
                                R"({"request":"login","username":5,"password":"demo"})",
                                R"({"request":"checkToken"})",
                                "{\"request\":\"status\",\"token\":\"\xff\xfe\"}",
                                std::string(R"({"request":"roster","limit":1e999})"),
                                std::string(100000, '[')};
  // Each body goes to both services, so one that is well formed for the first still has to be
  // answered properly by the second.
  for (const auto& body : bodies) {
    for (bool is_account : {false, true}) {
      const Reply r = is_account ? services_.account_service(body, faults_) : services_.server_api(body, faults_);
      if (r.body.contains("success")) continue;  // a well-formed account request
      // This has to be an ASSERT: the reply is const, and reading a missing member of a const Json
      // with [] is undefined, so the test must stop before the next line.
      ASSERT_TRUE(r.body.contains("error")) << body << " -> " << r.body.dump();
      EXPECT_FALSE(r.body["error"].get<std::string>().empty()) << body;
      EXPECT_GE(r.status, 400) << body;
    }
  }
}

// The two refused coinTasks requests each change one thing, the account id or the realm. Both
// carry a valid token, so the error cannot come from the sign-in check.
TEST_F(StandinServices, AccountEndpointsNeedTheSignInToken) {
  const Reply r = api({{"request", "myAccounts"}, {"token", nullptr}});
  EXPECT_EQ(r.body["error"], "Invalid session: sign in again.");
  EXPECT_EQ(api(signed_in({{"request", "myAccounts"}})).body["accounts"][0]["id"], demo_account_id);
  EXPECT_TRUE(api(signed_in({{"request", "coinTasks"}, {"accountId", 1}, {"realmId", 1}})).body.contains("error"));
  EXPECT_TRUE(api(signed_in({{"request", "coinTasks"}, {"accountId", demo_account_id}, {"realmId", 3}})).body.contains("error"));
}

TEST_F(StandinServices, TasksComeInEveryStateOfEveryCycle) {
  std::set<std::pair<std::string, std::string>> seen;  // cycle, state
  // The reply is kept in a variable because, before C++23, a loop over tasks(1)["tasks"] would run
  // on a temporary that is already destroyed.
  const Json reply = tasks(1);
  for (const auto& t : reply["tasks"]) {
    std::string cycle = t["cycle"];
    // Lowercasing makes the check independent of how the service writes the cycle. The cast to
    // unsigned char is needed because tolower is undefined for negative values.
    for (auto& c : cycle) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Claimed is tested first, so a task that is both claimed and claimable counts as claimed.
    const std::string state = t["claimed"].get<bool>() ? "claimed" : t["claimable"].get<bool>() ? "claimable" : "progress";
    seen.insert({cycle, state});
  }
  // Three cycles times three states: all nine pairs must occur among the tasks of realm 1.
  for (const char* cycle : {"daily", "weekly", "lifetime"})
    for (const char* state : {"claimed", "claimable", "progress"}) EXPECT_TRUE(seen.contains({cycle, state})) << cycle << " " << state;
}

// The balance is read again after each kind of claim: the first adds 5, while the repeated one and
// the one for an unfinished task must leave it at before + 5.
TEST_F(StandinServices, ClaimsChangeTheBalanceOnce) {
  const int before = tasks(1)["balance"];
  const Json claim = signed_in({{"request", "claimCoinTask"}, {"accountId", demo_account_id}, {"realmId", 1}, {"taskKey", "daily_kills"}});
  EXPECT_FALSE(api(claim).body.contains("error"));
  EXPECT_EQ(tasks(1)["balance"], before + 5);
  EXPECT_EQ(api(claim).body["error"], "That reward was already claimed.");
  // A copy with only the key changed, so the different error can come from nothing but the task.
  Json unfinished = claim;
  unfinished["taskKey"] = "daily_quests";
  EXPECT_EQ(api(unfinished).body["error"], "That task is not finished yet.");
  EXPECT_EQ(tasks(1)["balance"], before + 5);
  EXPECT_EQ(tasks(2)["balance"], 15);  // realms keep their own coins
}

TEST_F(StandinServices, RosterCoversEveryClassAndRace) {
  std::set<int> classes, races;
  const Json roster = api({{"request", "roster"}, {"token", nullptr}, {"limit", 200}}).body;
  for (const auto& c : roster["characters"]) {
    classes.insert(c["classId"].get<int>());
    races.insert(c["race"].get<int>());
  }
  // Whole sets are compared, so an additional id fails the test just as a missing one does. Class
  // ids 6 and 10 must not appear.
  EXPECT_EQ(classes, (std::set<int>{1, 2, 3, 4, 5, 7, 8, 9, 11}));
  EXPECT_EQ(races, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(api({{"request", "roster"}, {"token", nullptr}, {"limit", 5}}).body["characters"].size(), 5u);
}

TEST(StandinLists, LongerListsRepeatUnderNewNamesInServerOrder) {
  // Built here and not taken from the fixture, because the list sizes, 250 characters and 100 news
  // items, are given to the constructor.
  Services services{"https://127.0.0.1:1/client/", synthetic_client(), ListSizes{250, 100}};
  const Faults faults;
  const auto api = [&](const Json& body) { return services.server_api(body.dump(), faults).body; };

  // The page asks for 200: the limit still cuts the longer roster.
  const Json roster = api({{"request", "roster"}, {"token", nullptr}, {"limit", 200}});
  // The loop below indexes 200 entries of a const list, so a shorter one must stop the test here.
  ASSERT_EQ(roster["characters"].size(), 200u);
  std::set<std::string> names;
  for (std::size_t i = 0; i < 200; ++i) {
    const Json& c = roster["characters"][i];
    names.insert(c["name"].get<std::string>());
    if (i == 0) continue;
    const Json& before = roster["characters"][i - 1];
    // Levels may repeat but must not rise from one character to the next, while the names must all
    // differ: 200 entries have to give 200 names.
    EXPECT_GE(before["level"].get<int>(), c["level"].get<int>()) << i;
  }
  EXPECT_EQ(names.size(), 200u);
  // A limit of -1 cuts nothing, so the full 250 come back.
  EXPECT_EQ(api({{"request", "roster"}, {"token", nullptr}, {"limit", -1}})["characters"].size(), 250u);

  const Json news = api({{"request", "news"}, {"token", nullptr}});
  ASSERT_EQ(news["items"].size(), 100u);
  std::set<std::string> titles;
  for (std::size_t i = 0; i < 100; ++i) {
    titles.insert(news["items"][i]["title"].get<std::string>());
    if (i) {
      // Strictly newest first: two items with the same time would fail, unlike equal levels in the
      // roster.
      EXPECT_GT(news["items"][i - 1]["postedAt"].get<long>(), news["items"][i]["postedAt"].get<long>()) << i;
    }
  }
  EXPECT_EQ(titles.size(), 100u);

  Services none{"https://127.0.0.1:1/client/", synthetic_client(), ListSizes{0, 0}};
  EXPECT_TRUE(none.server_api(R"({"request":"news","token":null})", faults).body["items"].empty());
}

TEST_F(StandinServices, FaultsChangeTheReplies) {
  faults_.markup = true;
  const Json news = api({{"request", "news"}, {"token", nullptr}}).body;
  EXPECT_NE(news["items"][0]["title"].get<std::string>().find("<img"), std::string::npos);
  // A claim with the decorated key still finds its task.
  const Json listed = tasks(1).at("tasks").at(1);
  EXPECT_FALSE(api(signed_in({{"request", "claimCoinTask"}, {"accountId", demo_account_id}, {"realmId", 1}, {"taskKey", listed["key"]}}))
                   .body.contains("error"));
  // Clears the markup fault, so that the next reply shows the effect of auth_error alone.
  faults_ = {};
  faults_.auth_error = "Your session has expired.";
  EXPECT_EQ(api({{"request", "status"}, {"token", nullptr}}).body["error"], "Your session has expired.");

  // A Faults of its own, apart from the fixture's, because this part checks how a JSON object is
  // read into the struct and sends no request.
  Faults f;
  EXPECT_TRUE(apply_faults(f, {{"api_down", true}, {"slow_files", 1000}}));
  EXPECT_TRUE(f.api_down);
  EXPECT_EQ(f.slow_files, 1000u);
  EXPECT_TRUE(apply_faults(f, {{"bad_update_digest", true}}));
  EXPECT_TRUE(f.bad_update_digest);
  // Refused input: a number where a boolean is needed, an unknown fault name, and a value that is
  // not an object.
  EXPECT_FALSE(apply_faults(f, {{"api_down", 1}}));
  EXPECT_FALSE(apply_faults(f, {{"no_such", true}}));
  EXPECT_FALSE(apply_faults(f, nlohmann::json::array()));
}

TEST(StandinClient, FilesFitEveryTweakAndTheManifest) {
  const auto files = synthetic_client();
  Services services("https://h/client/", files);
  const Json manifest = services.server_api(R"({"request":"clientManifest","token":null})", {}).body;
  // The loop below uses one index for both lists, so their lengths must agree first. It also
  // requires the manifest to keep the order of the files.
  ASSERT_EQ(manifest["entries"].size(), files.size());
  EXPECT_EQ(manifest["fileCount"], files.size());
  bool patch = false, addon = false;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Json& e = manifest["entries"][i];
    EXPECT_EQ(e["size"], files[i].bytes.size());
    EXPECT_EQ(e["url"], "https://h/client/" + files[i].path);
    // A SHA-256 digest has 32 bytes, which is 64 characters in hexadecimal.
    EXPECT_EQ(e["sha256"].get<std::string>().size(), 64u);
    total += files[i].bytes.size();
    patch = patch || files[i].path == "Data/patch-d.mpq";
    addon = addon || files[i].path.starts_with("Interface/AddOns/Duskmere/");
    if (files[i].path == "WoW.exe") {
      // The file must hold at least 0x6E62A9 bytes, or 7234217, so that 0x6E62A8 is still a valid
      // offset in it.
      EXPECT_GE(files[i].bytes.size(), 0x6E62A9u);
    }
  }
  EXPECT_EQ(manifest["totalSize"], total);
  EXPECT_TRUE(patch);
  EXPECT_TRUE(addon);
}

TEST(StandinWebsite, FillsPlaceholdersAndStaysInsideItsFolder) {
  TempDir dir;
  duskmere::test::write_file(dir / "web" / "index.html", "<p>@API_HOST@ @VERSION@</p>");
  // A real file just outside the served folder: "../secret.txt" has to be refused for where it
  // leads, since the file does exist.
  duskmere::test::write_file(dir / "secret.txt", "no");
  const Website site(dir / "web", {{"API_HOST", "127.0.0.1:9"}, {"VERSION", "0.1.10"}});
  // An empty path stands for index.html, and a name between two @ signs is replaced by its value
  // from the map.
  EXPECT_EQ(site.launcher_file("")->body, "<p>127.0.0.1:9 0.1.10</p>");
  EXPECT_EQ(site.launcher_file("index.html")->content_type, "text/html; charset=utf-8");
  // "./index.html" names an existing file inside the folder and is refused all the same, while
  // "missing.js" is refused because there is no such file.
  for (const char* bad : {"../secret.txt", "/etc/passwd", "./index.html", "missing.js", "."})
    EXPECT_FALSE(site.launcher_file(bad)) << bad;
}

// Font packages laid out as npm installs them: only the styles that have a
// file get a rule, a family without a package none.
TEST(StandinWebFonts, StyleSheetNamesTheInstalledFilesOnly) {
  TempDir dir;
  // Each file's content includes its own path, so the font_file check further down proves which
  // file was read.
  for (const char* file : {"cinzel/files/cinzel-latin-400-normal.woff2", "cinzel/files/cinzel-latin-600-normal.woff2",
                           "cormorant-garamond/files/cormorant-garamond-latin-400-italic.woff2"})
    duskmere::test::write_file(dir / file, std::string("wOF2") + file);
  duskmere::test::write_file(dir / "cinzel" / "package.json", "{}");
  const WebFonts fonts(dir.path());
  const std::string css = fonts.style_sheet(
      {"Cinzel:wght@400;600;800", "Cormorant Garamond:ital,wght@0,400;1,400", "Almendra SC", "../x:wght@400"});
  // Counts how often a text occurs in the style sheet by searching again one character after each
  // hit.
  const auto rules = [&](const std::string& needle) {
    std::size_t n = 0;
    for (auto at = css.find(needle); at != std::string::npos; at = css.find(needle, at + 1)) ++n;
    return n;
  };
  // Three rules for three files: Cinzel 400 and 600, and Cormorant Garamond italic 400. Its
  // upright 400 was requested too but has no file.
  EXPECT_EQ(rules("@font-face"), 3u) << css;
  EXPECT_NE(css.find("font-family: 'Cinzel';\n  font-style: normal;\n  font-weight: 600;"), std::string::npos) << css;
  EXPECT_NE(css.find("src: url(/s/cinzel/cinzel-latin-600-normal.woff2) format('woff2');"), std::string::npos);
  EXPECT_NE(css.find("font-family: 'Cormorant Garamond';\n  font-style: italic;\n  font-weight: 400;"), std::string::npos);
  EXPECT_EQ(rules("weight: 800"), 0u) << "no file for Cinzel 800";
  EXPECT_EQ(rules("Almendra"), 0u);
  EXPECT_EQ(fonts.style_sheet({}), "");

  EXPECT_EQ(fonts.font_file("cinzel", "cinzel-latin-400-normal.woff2"), "wOF2cinzel/files/cinzel-latin-400-normal.woff2");
  // The package.json exists, so it is refused for not being a font, by its plain name as well as
  // through "..". "Cinzel" fails because the folder's name is lower case.
  for (const auto& [folder, name] : std::vector<std::pair<std::string, std::string>>{
           {"cinzel", "cinzel-latin-800-normal.woff2"}, {"cinzel", "../package.json"}, {"..", "cinzel"},
           {"cinzel", "package.json"}, {"Cinzel", "cinzel-latin-400-normal.woff2"}, {"", "x.woff2"}})
    EXPECT_FALSE(fonts.font_file(folder, name)) << folder << "/" << name;
}

// The process on a real port.
std::string run(const std::string& command) {
  // Returns what the command wrote to stdout and stderr, followed by a line such as "status 2", so
  // that a test can search one string for both message and exit status. Reading to the end comes
  // first, as pclose then waits for the command.
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  char buffer[512];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  out += "\nstatus " + std::to_string(WEXITSTATUS(pclose(pipe)));
  return out;
}

// A listening socket on a free loopback port, closed when it goes.
class TakenPort {
 public:
  // Binding to port 0 lets the kernel choose a free port, and getsockname reads back which one it
  // was. If a step fails, port_ stays 0, which is why the tests check that it is above 0 before
  // using it.
  TakenPort() : sock_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(sock_, 1) == 0 &&
        getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port_ = ntohs(addr.sin_port);
  }
  ~TakenPort() { close(sock_); }
  int port() const { return port_; }

 private:
  int sock_;
  int port_ = 0;
};

TEST(StandinProcess, TakenPortIsReportedWithAFailingStatus) {
  TakenPort taken;
  ASSERT_GT(taken.port(), 0);
  const std::string out = run(std::string(STANDIN) + " --port " + std::to_string(taken.port()));
  EXPECT_NE(out.find("is taken"), std::string::npos) << out;
  EXPECT_NE(out.find("status 2"), std::string::npos) << out;
}

TEST(RunScript, SaysWhenTheDemoPortIsTakenAndStops) {
  TakenPort taken;
  ASSERT_GT(taken.port(), 0);
  // The variable points the script at the occupied port. If the script starts up regardless,
  // timeout ends it after 120 seconds, so the test cannot hang.
  const std::string out =
      run("DUSKMERE_DEMO_PORT=" + std::to_string(taken.port()) + " timeout 120 bash " + std::string(RUN_SCRIPT));
  EXPECT_NE(out.find("port " + std::to_string(taken.port()) + " on 127.0.0.1 is taken"), std::string::npos) << out;
  EXPECT_NE(out.find("status 1"), std::string::npos) << out;
}

TEST(StandinProcess, RefusesUnknownOptions) {
  EXPECT_NE(run(std::string(STANDIN) + " --bogus").find("status 1"), std::string::npos);
  EXPECT_NE(run(std::string(STANDIN) + " --offer-update").find("needs --update-file"), std::string::npos);
  // A count of 10001, a negative count and an option without its value must each end with status
  // 1, unlike a taken port, which gives 2.
  for (const char* sizes : {" --characters 10001", " --news-items -1", " --characters"})
    EXPECT_NE(run(std::string(STANDIN) + sizes).find("status 1"), std::string::npos) << sizes;
}

}  // namespace
