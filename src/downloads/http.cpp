#include "duskmere/downloads/http.hpp"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <mutex>

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "duskmere/build_config.hpp"

namespace duskmere::downloads {

struct HttpClient::Handle {
  CURL* easy = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  std::string loopback_certificate;  // of the transfer under way
  ~Handle() {
    if (easy) curl_easy_cleanup(easy);
  }
};

namespace {

std::mutex loopback_mutex;
std::string& loopback_path() {
  static std::string path(build::extra_ca_cert);
  return path;
}

std::string current_loopback_certificate() {
  std::lock_guard lock(loopback_mutex);
  return loopback_path();
}

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

// A text that libcurl allocated.
struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// One part of a parsed address; empty when it has none.
std::string url_part(CURLU* parsed, CURLUPart which) {
  char* part = nullptr;
  const CURLUcode got = curl_url_get(parsed, which, &part, 0);
  const CurlText owned(part);
  return got == CURLUE_OK && owned ? std::string(owned.get()) : std::string();
}

std::string url_host(const char* url) {
  const Url parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url, 0) != CURLUE_OK) return {};
  return url_part(parsed.get(), CURLUPART_HOST);
}

// Runs before each new TLS connection, redirects included: the extra
// certificates join this connection's store when it goes to a loopback host.
CURLcode add_loopback_trust(CURL* easy, void* ssl_ctx, void* user) {
  const auto& path = *static_cast<const std::string*>(user);
  char* url = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url || !is_loopback_host(url_host(url)))
    return CURLE_OK;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  const Bio file(BIO_new_file(path.c_str(), "r"));
  // An unreadable file adds nothing; verification then fails as it would anyway.
  if (!file || !store) return CURLE_OK;
  while (X509* cert = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
  }
  return CURLE_OK;
}

// Per-transfer state shared with libcurl's callbacks.
struct Transfer {
  CURL* easy = nullptr;
  const HttpClient::OnHead* on_head = nullptr;
  const HttpClient::OnData* on_data = nullptr;
  // Head tracking across redirects: the final head is one that curl will not follow.
  long code = 0;
  bool has_location = false;
  bool final_head_seen = false;
  // Set for a request that starts on https: a redirect to plain http is refused.
  bool https_only = false;
  std::optional<std::string> refused_location;
  bool head_called = false;
  std::optional<std::string> handler_error;

  bool call_head(long status) {
    head_called = true;
    if (auto ok = (*on_head)(status); !ok) {
      handler_error = std::move(ok).error();
      return false;
    }
    return true;
  }
};

bool starts_with_nocase(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != prefix[i]) return false;
  return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    const auto blank = line.find(' ');
    t.code = blank == std::string_view::npos ? 0 : std::strtol(line.data() + blank + 1, nullptr, 10);
    t.has_location = false;
  } else if (starts_with_nocase(line, "location:")) {
    t.has_location = true;
    std::string_view target = line.substr(9);
    while (!target.empty() && (target.front() == ' ' || target.front() == '\t')) target.remove_prefix(1);
    while (!target.empty() && (target.back() == '\r' || target.back() == '\n' || target.back() == ' ')) target.remove_suffix(1);
    // Relative and scheme-relative targets stay on https.
    if (t.https_only && t.code >= 300 && t.code < 400 && starts_with_nocase(target, "http:"))
      t.refused_location = std::string(target);
  } else if (line == "\r\n" || line == "\n") {
    const bool followed = t.code >= 300 && t.code < 400 && t.code != 304 && t.has_location;
    if (t.code >= 200 && !followed) t.final_head_seen = true;
  }
  return size * count;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (!t.head_called) {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (!t.call_head(status)) return 0;
  }
  if (auto ok = (*t.on_data)(std::span<const char>(data, length)); !ok) {
    t.handler_error = std::move(ok).error();
    return 0;
  }
  return length;
}

}  // namespace

void set_loopback_certificate(std::string pem_path) {
  std::lock_guard lock(loopback_mutex);
  loopback_path() = std::move(pem_path);
}

bool is_loopback_host(std::string_view host) {
  std::string lower(host);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "127.0.0.1" || lower == "localhost" || lower == "[::1]" || lower == "::1";
}

HttpClient::HttpClient(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::expected<HttpClient, std::string> HttpClient::make() {
  static std::once_flag once;
  static CURLcode global = CURLE_OK;
  std::call_once(once, [] { global = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(global)));

  auto handle = std::make_unique<Handle>();
  handle->easy = curl_easy_init();
  if (!handle->easy) return std::unexpected(std::string("failed to initialize the HTTP client"));
  CURL* e = handle->easy;
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, handle->error);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  // A redirect loop would otherwise never end.
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  // An HTTP client: no file://, ftp:// and the like, neither asked for nor redirected to.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Abandon a transfer that receives nothing for a minute; no overall limit.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
  // Reads of up to 1 MiB: on a fast link, 256 KiB reads cost the receive and
  // the file writes behind it up to twice the system time.
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 1024L * 1024L);
  return HttpClient(std::move(handle));
}

std::expected<void, HttpFailure> HttpClient::get(std::string_view url, const OnHead& on_head, const OnData& on_data) {
  CURL* e = handle_->easy;
  Transfer t;
  t.easy = e;
  t.on_head = &on_head;
  t.on_data = &on_data;
  handle_->error[0] = '\0';
  const std::string url_text(url);
  // libcurl takes C strings: a NUL would cut the address short.
  if (url_text.find('\0') != std::string::npos)
    return std::unexpected(HttpFailure{HttpFailure::Stage::request, "URL contains a NUL character"});
  // Only complete addresses: libcurl would otherwise guess a scheme for "host/path".
  {
    const Url parsed(curl_url());
    const CURLUcode parse =
        parsed ? curl_url_set(parsed.get(), CURLUPART_URL, url_text.c_str(), 0) : CURLUE_OUT_OF_MEMORY;
    if (parse != CURLUE_OK)
      return std::unexpected(HttpFailure{HttpFailure::Stage::request, curl_url_strerror(parse)});
    t.https_only = url_part(parsed.get(), CURLUPART_SCHEME) == "https";
  }
  curl_easy_setopt(e, CURLOPT_URL, url_text.c_str());
  // What began encrypted stays encrypted; plain http may still be redirected to https.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, t.https_only ? "https" : "http,https");
  handle_->loopback_certificate = current_loopback_certificate();
  if (!handle_->loopback_certificate.empty()) {
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, add_loopback_trust);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &handle_->loopback_certificate);
    // A cached store would carry the extra certificates over to other hosts.
    curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  } else {
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, nullptr);
  }
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  const CURLcode code = curl_easy_perform(e);
  // The callbacks' state dies with this call.
  curl_easy_setopt(e, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, nullptr);

  if (t.handler_error) return std::unexpected(HttpFailure{HttpFailure::Stage::handler, std::move(*t.handler_error)});
  if (!t.head_called && (code == CURLE_OK || t.final_head_seen)) {
    // No body bytes arrived: the head is still handed over before any error.
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (!t.call_head(status))
      return std::unexpected(HttpFailure{HttpFailure::Stage::handler, std::move(*t.handler_error)});
  }
  if (code == CURLE_OK) return {};
  if (t.refused_location && !t.head_called)
    return std::unexpected(HttpFailure{HttpFailure::Stage::request, "refused redirect from https to http: " + *t.refused_location});
  std::string text = handle_->error[0] ? std::string(handle_->error) : std::string(curl_easy_strerror(code));
  const auto stage = t.head_called ? HttpFailure::Stage::body : HttpFailure::Stage::request;
  return std::unexpected(HttpFailure{stage, std::move(text)});
}

std::expected<HttpClient::Response, HttpFailure> HttpClient::get_all(std::string_view url, std::size_t max_bytes) {
  Response response;
  auto done = get(
      url,
      [&](long status) -> std::expected<void, std::string> {
        response.status = status;
        return {};
      },
      [&](std::span<const char> data) -> std::expected<void, std::string> {
        if (data.size() > max_bytes - response.body.size())
          return std::unexpected("download larger than " + std::to_string(max_bytes >> 20) + " MiB");
        response.body.append(data.data(), data.size());
        return {};
      });
  if (!done) return std::unexpected(std::move(done).error());
  return response;
}

}  // namespace duskmere::downloads
