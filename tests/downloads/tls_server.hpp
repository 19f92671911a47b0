// cpp-httplib over TLS on 127.0.0.1 and a free port, with a fresh self-signed
// certificate that the HTTP client trusts (for loopback hosts) while it lives.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <httplib.h>

#include "certificate.hpp"
#include "duskmere/downloads/http.hpp"
#include "temp_dir.hpp"

namespace duskmere::test {

// Serves HTTPS on loopback and registers its certificate with the downloads code for as long as
// the object lives. Routes are added through http(), then start() runs the accept loop on a thread
// and returns once it is running; url() works as soon as the constructor is done.
class TlsServer {
 public:
  TlsServer() {
    auto made = standin::make_loopback_certificate();
    if (!made) throw std::runtime_error(made.error());
    write_file(dir_ / "loopback.pem", made->cert_pem());
    server_ = std::make_unique<httplib::SSLServer>(made->cert.get(), made->key.get());
    if (!server_->is_valid()) throw std::runtime_error("TLS server not valid");
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("bind failed");
    // Comes last because the destructor does not run after a throwing constructor, so a failed
    // setup leaves the setting alone.
    downloads::set_loopback_certificate((dir_ / "loopback.pem").string());
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;
  ~TlsServer() {
    // Cleared before dir_ goes, so the setting does not outlive the certificate file.
    downloads::set_loopback_certificate("");
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }
  httplib::Server& http() { return *server_; }
  void start() {
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  TempDir dir_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace duskmere::test
