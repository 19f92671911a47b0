// End-to-end test support: the stand-in and the launcher as child processes,
// the page driven through the launcher's stdin driver (dispatched DOM events),
// and files on disk.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "client_files.hpp"
#include "temp_dir.hpp"

namespace duskmere::e2e {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A child with pipes on stdin and stdout; killed when it goes.
class Child {
 public:
  Child(std::vector<std::string> args, const fs::path& cwd, const std::map<std::string, std::string>& env) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  Child(const Child&) = delete;
  ~Child() {
    if (in_ >= 0) close(in_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  pid_t pid() const { return pid_; }

  bool write_line(const std::string& line) {
    const std::string text = line + "\n";
    return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // The next whole line, or nothing when the time is up or the output ended.
  std::optional<std::string> read_line(Clock::time_point until) {
    while (true) {
      if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(std::min<long>(left, 1000))) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Exit status once the child ends by itself within `seconds`, else -1.
  int wait_exit(int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string pending_;
};

// The stand-in on a free port, its certificate in `dir`.
class Standin {
 public:
  Standin(const fs::path& dir, std::vector<std::string> extra = {}) : cert_(dir / "standin.pem") {
    std::vector<std::string> args{STANDIN, "--port", "0", "--cert-out", cert_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    child_ = std::make_unique<Child>(args, fs::path(), std::map<std::string, std::string>{});
    const auto line = child_->read_line(Clock::now() + std::chrono::seconds(30));
    const std::string marker = "https://127.0.0.1:";
    if (!line || line->find(marker) == std::string::npos) return;
    port_ = std::stoi(line->substr(line->find(marker) + marker.size()));
  }
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  const fs::path& cert() const { return cert_; }
  // Changes faults at run time; true when the stand-in took them.
  bool faults(const json& changes) {
    httplib::SSLClient client("127.0.0.1", port_);
    client.set_ca_cert_path(cert_.c_str());
    client.enable_server_certificate_verification(true);
    auto res = client.Post("/standin/faults", changes.dump(), "application/json");
    return res && res->status == 200;
  }

 private:
  fs::path cert_;
  std::unique_ptr<Child> child_;
  int port_ = 0;
};

// Helpers that every driver script can use.
inline const char* const page_helpers = R"JS(
const $ = (id) => document.getElementById(id);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const shown = (el) => { if (typeof el === "string") el = $(el); return !!el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden"; };
const text = (id) => { const el = $(id); return el ? el.textContent : null; };
const type = (id, value) => { const el = $(id); el.focus(); el.value = value; el.dispatchEvent(new Event("input", { bubbles: true })); el.dispatchEvent(new Event("change", { bubbles: true })); };
const tick = (id, on) => { const el = $(id); if (el.checked !== on) { el.checked = on; el.dispatchEvent(new Event("input", { bubbles: true })); el.dispatchEvent(new Event("change", { bubbles: true })); } };
const click = (el) => { if (typeof el === "string") el = $(el); el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, view: window })); };
const count = (selector) => document.querySelectorAll(selector).length;
)JS";

// The launcher (the e2e program, or a copy of it) on a fresh settings folder.
class Launcher {
 public:
  Launcher(const fs::path& exe, const Standin& standin, const fs::path& config_home, const fs::path& cwd,
           const fs::path& fake_bin)
      : child_({exe.string(), standin.host(), standin.cert().string()}, cwd,
               {{"XDG_CONFIG_HOME", config_home.string()},
                {"PATH", fake_bin.string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")}}) {}

  pid_t pid() const { return child_.pid(); }
  int wait_exit(int seconds) { return child_.wait_exit(seconds); }

  // Runs `body` (an async function body) in the page; {"ok":v} or {"error":...}.
  json run(const std::string& body, int seconds = 20) {
    const long id = ++next_;
    child_.write_line(json{{"id", id}, {"js", std::string(page_helpers) + body}}.dump());
    return answer(id, seconds);
  }
  json snapshot(const fs::path& png) {
    const long id = ++next_;
    child_.write_line(json{{"id", id}, {"snapshot", png.string()}}.dump());
    return answer(id, 20);
  }
  // Asks the window for a new size; the page sees it a little later.
  json resize(int width, int height) {
    const long id = ++next_;
    child_.write_line(json{{"id", id}, {"size", {width, height}}}.dump());
    return answer(id, 20);
  }
  // Polls `expression` until it is truthy; its last value (null when it never was).
  json wait_for(const std::string& expression, int seconds = 30) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    json last;
    while (Clock::now() < until) {
      const json r = run("return (" + expression + ");", 10);
      if (r.contains("ok")) {
        last = r["ok"];
        if (!last.is_null() && last != false && last != 0 && last != "") return last;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return json();
  }
  // Whether `expression` became truthy in time.
  bool until(const std::string& expression, int seconds = 30) { return !wait_for(expression, seconds).is_null(); }
  // The texts a test looks at when a wait fails.
  std::string state() {
    const json r = run(
        "return {loginErr: text('loginErr'), playStatus: text('playStatus'), installErr: text('installErr'),"
        " installSize: text('installSize'), repairStatus: text('repairStatus'), tweaksStatus: text('tweaksStatus'),"
        " curtain: shown('curtain'), app: $('app') && $('app').className, wizard: shown('installWizard'), url: location.href};");
    return r.dump();
  }

 private:
  json answer(long id, int seconds) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    const std::string prefix = "RESULT " + std::to_string(id) + " ";
    while (auto line = child_.read_line(until))
      if (line->starts_with(prefix)) return json::parse(line->substr(prefix.size()), nullptr, false);
    return json{{"error", "no answer from the launcher"}};
  }
  Child child_;
  long next_ = 0;
};

// One scenario's folders: settings, working folder, client, the fake wine.
struct Scene {
  test::TempDir dir;
  fs::path config_home = dir / "config";
  fs::path work = dir / "work";
  fs::path client = dir / "client";
  fs::path fake_bin = dir / "fake-bin";
  fs::path wine_log = dir / "wine.log";
  fs::path config_file = config_home / APP_IDENTIFIER / "config.json";

  Scene() {
    fs::create_directories(work);
    fs::create_directories(config_home);
    // Records how the game was started, and the realm list it would read.
    test::write_file(fake_bin / "wine",
                     "#!/bin/sh\n{ echo \"args: $*\"; echo \"cwd: $PWD\"; echo \"realmlist: $(cat realmlist.wtf 2>/dev/null)\"; } >> '" +
                         wine_log.string() + "'\n");
    fs::permissions(fake_bin / "wine", fs::perms::owner_all);
  }
  // The synthetic client as the installer would have left it.
  void install_client() {
    for (const auto& f : standin::synthetic_client()) test::write_file(client / f.path, f.bytes);
  }
  void write_config(const json& config) { test::write_file(config_file, config.dump(2)); }
  json config() const { return json::parse(test::read_file(config_file), nullptr, false); }
};

inline fs::path artefacts() {
  const fs::path dir = fs::path(ARTEFACT_DIR);
  fs::create_directories(dir);
  return dir;
}

}  // namespace duskmere::e2e
