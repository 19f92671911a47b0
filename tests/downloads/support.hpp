// Shared test helpers: a fresh temporary folder, a loopback HTTP server and an
// event recorder.
#pragma once

#include <cstdlib>
#include <sched.h>
#include <sys/mount.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "duskmere/downloads/records.hpp"
#include "temp_dir.hpp"

namespace duskmere::test {

// cpp-httplib on 127.0.0.1 and a free port, bound at once (so url() works
// before start()); routes are added before start().
class TestServer {
 public:
  TestServer() : port_(server_.bind_to_any_port("127.0.0.1")) {
    if (port_ <= 0) throw std::runtime_error("bind failed");
  }
  httplib::Server& http() { return server_; }
  void start() {
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only ends a server that is already running.
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~TestServer() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Serves `body` at `path` with status 200.
  void serve(const std::string& path, std::string body) {
    server_.Get(path, [body = std::move(body)](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/octet-stream");
    });
  }
  int hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& p : requested_)
      if (p == path) ++n;
    return n;
  }
  void count_requests() {
    server_.set_logger([this](const httplib::Request& req, const httplib::Response&) {
      std::lock_guard lock(mutex_);
      requested_.push_back(req.path);
    });
  }

 private:
  httplib::Server server_;
  int port_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requested_;
};

struct Event {
  std::string name;
  std::string payload;
  bool operator==(const Event&) const = default;
};

inline void PrintTo(const Event& e, std::ostream* os) { *os << e.name << " " << e.payload; }

class EventLog {
 public:
  downloads::Emit emit() {
    return [this](std::string_view name, std::string payload) {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), std::move(payload)});
    };
  }
  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

// A private mount namespace so tests can mount a full or read-only file system
// without touching the host's mounts. False when the system refuses.
inline bool private_mounts() {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A tmpfs of `bytes` at `dir` (inside private_mounts()).
inline bool mount_small_tmpfs(const std::filesystem::path& dir, std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes);
  return ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// `dir` seen read-only from now on (inside private_mounts()).
inline bool bind_read_only(const std::filesystem::path& dir) {
  return ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

}  // namespace duskmere::test
