/*
 * Answers the two JSON services from built-in data: public requests such as status and news,
 * signed-in requests about coin tasks, and logins. server_api and account_service both check the
 * body with read_request and then pick a reply by the request's name. Coin balances and tasks are
 * the state that changes after construction; mutex_ guards them, and a restart brings back the
 * starting values. Display text passes through one helper on its way out, which is where the
 * markup fault takes effect.
 */
#include "services.hpp"

#include <algorithm>
#include <cmath>
#include <expected>
#include <iterator>

#include "sha256.hpp"

namespace duskmere::standin {

namespace {

// Fields of a reply that the launcher must show as text, never as markup.
std::string text(std::string_view value, const Faults& faults) {
  // With the fault on, the image fails to load and its handler leaves a mark on the page body, so
  // a page that inserted the text as HTML can be caught by looking for that mark. claim relies on
  // the value sitting between the bold tags to recover a task key.
  if (!faults.markup) return std::string(value);
  return "<b>" + std::string(value) + "</b><img src=x onerror=\"document.body.dataset.injected='yes'\">";
}

Reply refuse(std::string message, int status = 400) { return {status, Json{{"error", std::move(message)}}}; }

// On success the result is an object with a non-empty text member named request, which is what
// lets callers read it by index without looking first.
std::expected<Json, std::string> read_request(std::string_view body) {
  Json request = Json::parse(body, nullptr, false);
  if (request.is_discarded()) return std::unexpected("the body is not JSON");
  if (!request.is_object()) return std::unexpected("the body must be a JSON object");
  const auto name = request.find("request");
  if (name == request.end() || !name->is_string() || name->get<std::string>().empty())
    return std::unexpected("missing request name");
  return request;
}

// A whole number given as any JSON number (the page sends what parseInt gave).
std::expected<int, std::string> whole(const Json& request, const char* key) {
  const auto it = request.find(key);
  if (it == request.end() || !it->is_number()) return std::unexpected(std::string(key) + " must be a number");
  // Read as a double so that 2 and 2.0 are the same; 2.5 is refused. The bound of 1e9 on either
  // side keeps the cast within int. Negative numbers pass, and callers decide what they mean.
  const double value = it->get<double>();
  if (!std::isfinite(value) || value != std::floor(value) || std::fabs(value) > 1e9)
    return std::unexpected(std::string(key) + " must be a whole number");
  return static_cast<int>(value);
}

std::expected<std::string, std::string> text_field(const Json& request, const char* key) {
  const auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return std::unexpected(std::string(key) + " must be text");
  return it->get<std::string>();
}

// The counts are fixed: totalCharacters stays 36 when the roster is given another length.
Json status(const Faults& f) {
  // Realm 2 first: the page sorts by id.
  return {{"playersOnline", 13},
          {"totalCharacters", 36},
          {"realms",
           Json::array({Json{{"realmId", 2}, {"name", text("DU5KM3R3", f)}, {"online", false}, {"uptimeSec", 7200}},
                        Json{{"realmId", 1}, {"name", text("Duskmere", f)}, {"online", true}, {"uptimeSec", 273784}}})}};
}

Json news(const Faults& f, int count) {
  struct Item {
    const char* title;
    const char* author;
    long posted;
    const char* body;
  };
  static const Item items[] = {
      {"The Dusk Gate opens", "Maelis", 1766246400,
       "The eastern gate of Duskmere is open again.\nBring torches: the road is long.\n\nSee you on the other side."},
      {"Patch D is out", "Corvane", 1765987200,
       "Patch D brings the new zone music and fixes to the auction house.\nThe launcher fetches it before you play."},
      {"Weekend of honour", "Maelis", 1765468800,
       "Double honour this weekend on both battlegrounds.\nCoin tasks count twice."},
      {"Maintenance <Tuesday> & notes", "Ops \"night\" crew", 1764864000,
       "Realm restart at 04:00 server time.\nExpect ten minutes of silence.\nLine three: <b>this is not bold</b>."},
  };
  constexpr int built_in = std::size(items);
  // Older repeats, so the list stays newest first.
  constexpr long repeat_age = 2'000'000;
  Json list = Json::array();
  for (int i = 0; i < count; ++i) {
    // With four built-in items, i = 5 gives item 1 and copy 1: "Patch D is out (2)", posted
    // 2000000 seconds before the first. The built-in dates span 1382400 seconds, less than
    // repeat_age, so each round is older than the whole round before it.
    const Item& item = items[i % built_in];
    const int copy = i / built_in;
    const std::string title = copy ? std::string(item.title) + " (" + std::to_string(copy + 1) + ")" : item.title;
    list.push_back({{"title", text(title, f)},
                    {"author", text(item.author, f)},
                    {"postedAt", item.posted - copy * repeat_age},
                    {"body", text(item.body, f)}});
  }
  return {{"items", std::move(list)}};
}

Json roster(const Faults& f, int count) {
  static const char* const names[] = {
      "Aldren", "Brisa",   "Caldor",  "Dhuna",   "Elowen", "Fenrik",  "Garruk", "Hestia", "Ilvar",
      "Jorra",  "Kethis",  "Lunara",  "Morvek",  "Nyssa",  "Orlan",   "Pyria",  "Quell",  "Rhosk",
      "Sylvae", "Torvald", "Ulma",    "Varek",   "Wren",   "Xandor",  "Yrsa",   "Zelkor", "Ashgar",
      "Bellin", "Cyrene",  "Dravos",  "Emberly", "Faelan", "Grisha",  "Hollis", "Isolde", "Joren"};
  constexpr int built_in = std::size(names);
  static const int classes[] = {1, 2, 3, 4, 5, 7, 8, 9, 11};
  struct Row {
    int index, level, kills;
  };
  std::vector<Row> rows;
  // Levels run from 9 to 60 and kills from 0 to 22999. The step of 7 gives 52 different levels
  // before one repeats, so kills matter from the 53rd character on: row 52 is level 60 like row 0,
  // and its 3388 kills put it ahead of row 0 with none.
  for (int i = 0; i < count; ++i) rows.push_back({i, 60 - (i * 7) % 52, (i * 2719) % 23000});
  // Level first, then honourable kills, as the server sorts.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return a.level != b.level ? a.level > b.level : a.kills > b.kills;
  });
  Json list = Json::array();
  for (const auto& r : rows) {
    const int copy = r.index / built_in;
    // index is the position before sorting, so a character keeps its name wherever the sort puts
    // it. Index 36 becomes Aldren2.
    const std::string name = copy ? names[r.index % built_in] + std::to_string(copy + 1) : names[r.index % built_in];
    Json c{{"name", text(name, f)}, {"race", r.index % 10 + 1}, {"classId", classes[r.index % 9]},
           {"level", r.level}};
    // Some rows leave out a member, so a reader must cope with its absence; the sort has still
    // used the hidden kill count. Index 5 has no kills and index 3 no account name, while 0 and 1
    // share acct100.
    if (r.index % 7 != 5) c["totalHonorableKills"] = r.kills;
    c["online"] = r.index % 3 == 0;
    if (r.index % 4 != 3) c["accountName"] = text("acct" + std::to_string(100 + r.index / 2), f);
    list.push_back(std::move(c));
  }
  return {{"characters", std::move(list)}};
}

// The list mixes unfinished, claimable and claimed tasks, one with progress beyond its goal, one
// cycle written "Weekly" and lifetime levels out of order. Each call builds a new list, so claims
// in one realm leave the other alone.
std::vector<Task> starting_tasks() {
  return {
      {"daily_quests", "Finish five quests", "Any quest on the realm counts.", 3, 5, false, false, 5, "daily"},
      {"daily_kills", "Fifty foes", "Defeat fifty enemies that give experience or honour.", 50, 50, false, true, 5,
       "daily"},
      {"daily_login", "Show up", "Log in to the realm today.", 1, 1, true, false, 2, "daily"},
      {"weekly_dungeons", "Delve deep", "Clear four dungeons this week.", 2, 4, false, false, 20, "weekly"},
      {"weekly_gold", "Fill the coffers", "Loot 100 gold this week.", 1234567, 1000000, false, true, 15, "Weekly"},
      {"weekly_pvp", "Battleground veteran", "Win three battlegrounds.", 3, 3, true, false, 15, "weekly"},
      {"level_40", "Level 40", "Reach level 40 with a character.", 31, 40, false, false, 40, "lifetime"},
      {"level_10", "Level 10", "Reach level 10 with a character.", 10, 10, true, false, 10, "lifetime"},
      {"level_60", "Level 60", "Reach level 60 with a character.", 31, 60, false, false, 100, "lifetime"},
      {"level_20", "Level 20", "Reach level 20 with a character.", 20, 20, false, true, 20, "lifetime"},
  };
}

}  // namespace

// Derived from the name alone, so nothing has to be stored: the same user gets the same token
// after a restart, and checking one means computing it again.
std::string token_for(std::string_view user) {
  return sha256_hex("duskmere stand-in session/" + std::string(user)).substr(0, 40);
}

Services::Services(std::string file_base, const std::vector<ClientFile>& files, ListSizes sizes)
    : file_base_(std::move(file_base)), sizes_(sizes) {
  for (const auto& f : files) {
    manifest_entries_.push_back(
        {{"path", f.path}, {"size", f.bytes.size()}, {"url", file_base_ + f.path}, {"sha256", f.sha256}});
    total_size_ += f.bytes.size();
  }
  // Just realms 1 and 2 are filled; coins_.at throws for another number, which is why server_api
  // checks the realm before it calls coin_tasks or claim.
  coins_[1] = {120, 40, starting_tasks()};
  coins_[2] = {15, 0, starting_tasks()};
}

Json Services::coin_tasks(int account, int realm, const Faults& f) {
  std::lock_guard lock(mutex_);
  const RealmCoins& coins = coins_.at(realm);
  Json tasks = Json::array();
  for (const auto& t : coins.tasks)
    tasks.push_back({{"key", text(t.key, f)},
                     {"title", text(t.title, f)},
                     {"desc", text(t.desc, f)},
                     {"progress", t.progress},
                     {"goal", t.goal},
                     {"claimed", t.claimed},
                     {"claimable", t.claimable},
                     {"rewardLabel", text("+" + std::to_string(t.reward), f)},
                     {"cycle", t.cycle}});
  (void)account;
  // The 175 here and the cap in claim have to stay equal. account plays no part, as balances are
  // kept per realm.
  return {{"balance", coins.balance}, {"weeklyCapEarned", coins.weekly_earned}, {"weeklyCapMax", 175},
          {"tasks", std::move(tasks)}};
}

Json Services::claim(int, int realm, const std::string& key) {
  // The lock spans the test and the update, so two claims of one task at the same moment pay out
  // once.
  std::lock_guard lock(mutex_);
  RealmCoins& coins = coins_.at(realm);
  // Under the markup fault the page sends the decorated key back.
  const auto plain = key.substr(0, key.find("</b>"));
  // A decorated daily_kills is cut before its closing tag and then loses the three characters of
  // the opening one. For a plain key find returns npos, and substr keeps the whole text.
  const std::string bare = plain.starts_with("<b>") ? plain.substr(3) : plain;
  for (auto& t : coins.tasks) {
    if (t.key != bare) continue;
    if (t.claimed) return {{"error", "That reward was already claimed."}};
    if (!t.claimable) return {{"error", "That task is not finished yet."}};
    t.claimed = true;
    t.claimable = false;
    coins.balance += t.reward;
    // The balance gets the full reward even when the weekly count reaches its cap: 170 earned plus
    // 15 is recorded as 175. Lifetime tasks do not count towards it.
    if (t.cycle != "lifetime") coins.weekly_earned = std::min(175, coins.weekly_earned + t.reward);
    return {{"balance", coins.balance}};
  }
  return {{"error", "No task named " + key + "."}};
}

Reply Services::server_api(std::string_view body, const Faults& faults) {
  auto request = read_request(body);
  if (!request) return refuse(request.error());
  const Json& r = *request;
  const auto token = r.find("token");
  if (token != r.end() && !token->is_null() && !token->is_string()) return refuse("token must be text or null");
  // Worked out early but enforced further down, so status, news, roster and the manifest answer
  // without a session.
  const bool signed_in = token != r.end() && token->is_string() && *token == token_for(demo_user);
  if (!faults.auth_error.empty()) return refuse(text(faults.auth_error, faults), 401);

  const std::string name = r["request"].get<std::string>();
  if (name == "status") return {200, status(faults)};
  if (name == "news") return {200, news(faults, sizes_.news)};
  if (name == "roster") {
    auto limit = whole(r, "limit");
    if (!limit) return refuse(limit.error());
    Json all = roster(faults, sizes_.characters);
    // A limit of 10 on 36 rows erases the last 26; 0 leaves none, and a negative limit or one
    // beyond the list keeps it whole. The sign is tested first because the cast would turn -1 into
    // a huge number.
    if (*limit >= 0 && static_cast<std::size_t>(*limit) < all["characters"].size())
      all["characters"].erase(all["characters"].begin() + *limit, all["characters"].end());
    return {200, std::move(all)};
  }
  if (name == "clientManifest")
    return {200, Json{{"version", client_version},
                      {"fileCount", manifest_entries_.size()},
                      {"totalSize", total_size_},
                      {"entries", manifest_entries_}}};
  // Unknown names are turned down before the session check, so they get 400 rather than 401.
  if (name != "myAccounts" && name != "coinTasks" && name != "claimCoinTask")
    return refuse("unknown request " + text(name, faults));

  if (!signed_in) return refuse("Invalid session: sign in again.", 401);
  if (name == "myAccounts") return {200, Json{{"accounts", Json::array({Json{{"id", demo_account_id}}})}}};
  auto account = whole(r, "accountId");
  if (!account) return refuse(account.error());
  auto realm = whole(r, "realmId");
  if (!realm) return refuse(realm.error());
  if (*account != demo_account_id) return refuse("That game account is not yours.", 403);
  if (*realm != 1 && *realm != 2) return refuse("No realm " + std::to_string(*realm) + ".", 404);
  if (name == "coinTasks") return {200, coin_tasks(*account, *realm, faults)};
  auto key = text_field(r, "taskKey");
  if (!key) return refuse(key.error());
  Json reply = claim(*account, *realm, *key);
  const int code = reply.contains("error") ? 409 : 200;
  // claim is not given the faults, so its messages are decorated here.
  if (reply.contains("error")) reply["error"] = text(reply["error"].get<std::string>(), faults);
  return {code, std::move(reply)};
}

Reply Services::account_service(std::string_view body, const Faults& faults) {
  auto request = read_request(body);
  if (!request) return refuse(request.error());
  const Json& r = *request;
  const std::string name = r["request"].get<std::string>();
  if (name == "login") {
    auto user = text_field(r, "username");
    if (!user) return refuse(user.error());
    auto password = text_field(r, "password");
    if (!password) return refuse(password.error());
    // A failed login is still a 200 reply with success false; 400 is kept for requests of the
    // wrong shape.
    if (*user != demo_user)
      return {200, Json{{"success", false}, {"error", text("No account is named " + *user + ".", faults)}}};
    if (*password != demo_password)
      return {200, Json{{"success", false}, {"error", text("Wrong password for " + *user + ".", faults)}}};
    // The token goes out undecorated even under the markup fault, since later requests must carry
    // it back unchanged to match token_for.
    return {200, Json{{"success", true}, {"token", token_for(*user)}, {"error", nullptr}}};
  }
  if (name == "checkToken") {
    auto token = text_field(r, "token");
    if (!token) return refuse(token.error());
    if (*token != token_for(demo_user))
      return {200, Json{{"success", false}, {"error", text("Your session has expired.", faults)}}};
    return {200, Json{{"success", true}, {"username", text(demo_user, faults)}}};
  }
  return refuse("unknown request " + text(name, faults));
}

}  // namespace duskmere::standin
