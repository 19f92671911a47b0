// The server API ("/duskmere") and the account service ("/kestrine"): one
// JSON object in, one JSON object out. State (claims, balances) lives in
// memory for the life of the process.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client_files.hpp"
#include "faults.hpp"

namespace duskmere::standin {

using Json = nlohmann::ordered_json;

struct Reply {
  int status = 200;
  Json body;
};

// The one account whose sign-in works.
inline constexpr std::string_view demo_user = "demo";
inline constexpr std::string_view demo_password = "demo";
inline constexpr int demo_account_id = 4242;

struct Task {
  std::string key, title, desc;
  std::int64_t progress = 0, goal = 0;
  bool claimed = false, claimable = false;
  int reward = 0;
  std::string cycle;
};

// How many characters the roster and how many items the news hold; beyond the
// built-in ones the lists repeat them under numbered names.
struct ListSizes {
  int characters = 36;
  int news = 4;
};

class Services {
 public:
  // `file_base` is the address the client files are served under ("https://host/client/").
  Services(std::string file_base, const std::vector<ClientFile>& files, ListSizes sizes = {});

  Reply server_api(std::string_view body, const Faults& faults);
  Reply account_service(std::string_view body, const Faults& faults);

 private:
  struct RealmCoins {
    int balance = 0;
    int weekly_earned = 0;
    std::vector<Task> tasks;
  };

  Json coin_tasks(int account, int realm, const Faults& faults);
  Json claim(int account, int realm, const std::string& key);

  std::string file_base_;
  ListSizes sizes_;
  Json manifest_entries_ = Json::array();
  std::uint64_t total_size_ = 0;
  std::mutex mutex_;  // guards coins_
  std::map<int, RealmCoins> coins_;
};

// The sign-in token the account service hands out for `user`.
std::string token_for(std::string_view user);

}  // namespace duskmere::standin
