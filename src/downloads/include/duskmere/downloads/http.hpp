// The HTTP client: one per command call. GET only, HTTP/1.1, redirects followed
// (http and https only, never from https to http), TLS verified, proxies from
// the environment, and a transfer that receives nothing for 60 seconds is
// abandoned.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace duskmere::downloads {

// "404 Not Found"; "<unknown status code>" in place of a missing phrase.
std::string status_text(long code);

struct HttpFailure {
  enum class Stage {
    request,  // sending or receiving the response head
    body,     // receiving the body
    handler,  // a handler refused; `text` is its own error
  };
  Stage stage;
  std::string text;
};

// A PEM file whose certificates are trusted, in addition to the system's, for
// https to loopback hosts only; empty: nothing extra. Starts as the build
// setting; applies to transfers begun afterwards.
void set_loopback_certificate(std::string pem_path);
// 127.0.0.1, ::1 (bracketed or not) and localhost, in any case.
bool is_loopback_host(std::string_view host);

class HttpClient {
 public:
  // Error: the client's own text.
  static std::expected<HttpClient, std::string> make();
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Called once with the final status before any body bytes; then once per
  // received piece. A handler error ends the transfer with Stage::handler.
  using OnHead = std::function<std::expected<void, std::string>(long status)>;
  using OnData = std::function<std::expected<void, std::string>(std::span<const char> data)>;
  std::expected<void, HttpFailure> get(std::string_view url, const OnHead& on_head, const OnData& on_data);

  struct Response {
    long status = 0;
    std::string body;
  };
  // The whole body in memory. Past `max_bytes` (a whole number of MiB) the
  // transfer ends with a handler error naming the bound.
  std::expected<Response, HttpFailure> get_all(std::string_view url, std::size_t max_bytes = SIZE_MAX);

 private:
  struct Handle;
  explicit HttpClient(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

}  // namespace duskmere::downloads
