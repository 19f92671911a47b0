/*
 * Runs the local HTTPS server as one blocking call: it makes a loopback certificate, loads the
 * optional update file, binds a port, writes the certificate out, registers the routes and listens
 * until a signal stops it. Binding comes before the rest because the addresses given to the
 * services and the website contain the port really bound. The handlers share the client files, the
 * services and the fault switch through shared pointers. Those that depend on faults read the
 * switch per request, so a POST to /standin/faults changes later replies without a restart.
 */
#include "server.hpp"

#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "certificate.hpp"
#include "client_files.hpp"
#include "services.hpp"
#include "sha256.hpp"
#include "web_fonts.hpp"
#include "website.hpp"

namespace duskmere::standin {

namespace {

constexpr const char* update_path = "/launcher/download/duskmere-launcher";

// Writes to a ".part" file beside the target and renames it over the target, so a reader finds
// either the old content or the complete new one. The temporary must stay in the same directory,
// since a rename works only within one file system.
std::expected<void, std::string> write_atomically(const std::filesystem::path& path, const std::string& bytes) {
  const auto temporary = path.string() + ".part";
  {
    // The inner block closes the stream before the rename below.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << bytes;
    // This one check also catches a failed open or a failed write, because the stream keeps its
    // error state.
    if (!out.flush()) return std::unexpected("cannot write " + temporary);
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) return std::unexpected("cannot write " + path.string() + ": " + ec.message());
  return {};
}

// An empty file is a success with an empty string; the error is for a file that cannot be opened.
std::expected<std::string, std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path.string());
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void send_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  // The replace handler turns invalid UTF-8 into the replacement character. With the default,
  // strict handler, dump would throw on such text, for example when a reply echoes part of a
  // request.
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

const char* const root_page =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Duskmere</title></head>"
    "<body><h1>Duskmere</h1><p>Local stand-in of the product website.</p>"
    "<h2 id=\"bugs\">Bug tracker</h2><p>Nothing to report here: this is the demo.</p></body></html>";

}  // namespace

int serve(const Settings& settings) {
  auto made = make_loopback_certificate();
  if (!made) {
    std::fprintf(stderr, "duskmere-standin: %s\n", made.error().c_str());
    return 1;
  }
  // Read once at start, so the digest in version.json and the download are taken from the same
  // bytes even if the file on disk changes later.
  std::optional<std::string> update_bytes;
  if (settings.update_file) {
    auto bytes = read_whole(*settings.update_file);
    if (!bytes) {
      std::fprintf(stderr, "duskmere-standin: %s\n", bytes.error().c_str());
      return 1;
    }
    update_bytes = std::move(*bytes);
  }

  httplib::SSLServer server(made->cert.get(), made->key.get());
  if (!server.is_valid()) {
    std::fputs("duskmere-standin: TLS set-up failed\n", stderr);
    return 1;
  }
  // httplib's default adds SO_REUSEPORT, which would let a second stand-in
  // share a port that is already taken.
  server.set_socket_options([](int sock) {
    // Lets a restarted server bind its port again while connections of the previous run are still
    // in TIME_WAIT.
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Replies go out at once: with Nagle's algorithm each one waited for the
  // client's delayed acknowledgement, some 40 ms on loopback.
  server.set_tcp_nodelay(true);
  // Both branches end in the bound port or a value that is not positive: port 0 asks the system
  // for a free one and gets its number back, while a fixed port is kept if binding succeeds and
  // becomes -1 if not.
  const int port = settings.port == 0 ? server.bind_to_any_port("127.0.0.1")
                                      : (server.bind_to_port("127.0.0.1", settings.port) ? settings.port : -1);
  if (port <= 0) {
    std::fprintf(stderr, "duskmere-standin: port %d on 127.0.0.1 is taken (or cannot be bound); pick another one\n",
                 settings.port);
    return 2;
  }
  // Only now: a second stand-in that fails to bind must not replace the
  // certificate that the running one's clients trust.
  if (!settings.cert_out.empty()) {
    if (auto ok = write_atomically(settings.cert_out, made->cert_pem()); !ok) {
      std::fprintf(stderr, "duskmere-standin: %s\n", ok.error().c_str());
      return 1;
    }
  }

  // Built from the bound port, not from settings.port, which may be 0.
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string base = "https://" + host;
  // The handlers hold shares of this list, and the vector is const, so a pointer to one of its
  // elements stays valid as long as a handler or a running transfer keeps its share.
  const auto files = std::make_shared<const std::vector<ClientFile>>(synthetic_client());
  auto services = std::make_shared<Services>(base + "/client/", *files, settings.lists);
  auto faults = std::make_shared<FaultSwitch>();
  faults->set(settings.faults);
  // The stand-in is the web-font service too.
  const Website website(settings.web_root, {{"WEBSITE_HOST", host},
                                            {"API_HOST", host},
                                            {"FONT_CSS_HOST", host},
                                            {"FONT_FILE_HOST", host},
                                            {"VERSION", settings.own_version}});

  // Request bodies are limited to 1 MiB (1,048,576 bytes).
  server.set_payload_max_length(1 << 20);
  // An exception that escapes a handler becomes a fixed JSON reply; its text is not passed on to
  // the client.
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    send_json(res, 500, Json{{"error", "internal error"}});
  });
  if (settings.log_requests)
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
    });
  // The first header lets pages from other origins read the replies. The second keeps clients from
  // storing them, so a changed fault or an edited page shows at the next request.
  server.set_default_headers({{"Access-Control-Allow-Origin", "*"}, {"Cache-Control", "no-store"}});

  // Services: both answer POSTed JSON objects.
  const auto service = [services, faults](bool account) {
    return [services, faults, account](const httplib::Request& req, httplib::Response& res) {
      // One snapshot serves the whole request, so a change made meanwhile cannot mix two sets of
      // faults in one reply. api_down is tested first and therefore wins over not_json; the
      // remaining faults are left to the services.
      const Faults now = faults->get();
      if (now.api_down) {
        // Head sent, then the connection ends: a network failure for the caller.
        res.set_content_provider(64, "application/json", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return;
      }
      if (now.not_json) {
        res.status = 502;
        res.set_content("<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html");
        return;
      }
      const Reply reply = account ? services->account_service(req.body, now) : services->server_api(req.body, now);
      send_json(res, reply.status, reply.body);
    };
  };
  server.Post("/duskmere", service(false));
  server.Post("/kestrine", service(true));
  // A GET on these paths then explains itself with 405 instead of ending as an unknown page.
  for (const char* path : {"/duskmere", "/kestrine"})
    server.Get(path, [](const httplib::Request&, httplib::Response& res) {
      send_json(res, 405, Json{{"error", "POST a JSON object"}});
    });

  // Website.
  server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content(root_page, "text/html; charset=utf-8"); });
  // The pattern for launcher files needs the trailing slash, and relative links in the page
  // resolve against it.
  server.Get("/launcher", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/launcher/"); });
  // httplib takes the first route that matches, so this one and the download must be registered
  // before the "/launcher/(.*)" pattern, which would match both paths.
  server.Get("/launcher/version.json", [faults, update_bytes, base, settings](const httplib::Request&, httplib::Response& res) {
    const Faults now = faults->get();
    // Without an update file there is nothing to offer, whatever the fault switch says; the reply
    // then repeats the current version with empty notes.
    const bool offer = now.offer_update && update_bytes.has_value();
    const std::string notes = offer ? "Faster downloads and a brighter banner." : "";
    send_json(res, 200,
              Json{{"version", offer ? settings.update_version : settings.own_version},
                   {"url", base + update_path},
                   {"sha256", sha256_hex(update_bytes.value_or("") + (now.bad_update_digest ? "tampered" : ""))},
                   {"notes", now.markup ? "<b>" + notes + "</b><img src=x onerror=\"document.body.dataset.injected='yes'\">" : notes}});
  });
  // Depends only on whether a file was loaded, not on offer_update, so the download works even
  // while no update is announced.
  server.Get(update_path, [update_bytes](const httplib::Request&, httplib::Response& res) {
    if (!update_bytes) {
      res.status = 404;
      return;
    }
    res.set_content(*update_bytes, "application/octet-stream");
  });
  // The captured part is empty for "/launcher/" itself. The website is held by reference, which
  // works because serve stays in its listening call while handlers run.
  server.Get(R"(/launcher/(.*))", [&website](const httplib::Request& req, httplib::Response& res) {
    auto file = website.launcher_file(req.matches[1].str());
    if (!file) {
      res.status = 404;
      res.set_content("Not found", "text/plain");
      return;
    }
    res.set_content(std::move(file->body), file->content_type);
  });

  // Web fonts. The body font ("/fonts/...") is the website's and stays missing.
  const WebFonts fonts(settings.font_root);
  server.Get("/css2", [&fonts](const httplib::Request& req, httplib::Response& res) {
    std::vector<std::string> families;
    // A query may repeat the parameter: "family=Cinzel&family=Cormorant+Garamond" yields two
    // entries.
    for (auto [it, end] = req.params.equal_range("family"); it != end; ++it) families.push_back(it->second);
    res.set_content(fonts.style_sheet(families), "text/css; charset=utf-8");
  });
  server.Get(R"(/s/([^/]+)/([^/]+))", [&fonts](const httplib::Request& req, httplib::Response& res) {
    auto bytes = fonts.font_file(req.matches[1].str(), req.matches[2].str());
    if (!bytes) {
      res.status = 404;
      return;
    }
    res.set_content(std::move(*bytes), "font/woff2");
  });

  // Client files, optionally throttled so progress can be watched.
  server.Get(R"(/client/(.*))", [files, faults](const httplib::Request& req, httplib::Response& res) {
    const std::string path = req.matches[1].str();
    const ClientFile* file = nullptr;
    // The path is compared with the list in memory, so a request for a client file does not touch
    // the disk.
    for (const auto& f : *files)
      if (f.path == path) file = &f;
    if (!file) {
      res.status = 404;
      res.set_content("Not found", "text/plain");
      return;
    }
    // Read once per request: a transfer keeps the rate it started with.
    const std::uint64_t rate = faults->get().slow_files;
    res.set_content_provider(file->bytes.size(), "application/octet-stream",
                             [files, file, rate](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               // httplib calls the provider again with a new offset until the
                               // whole file is sent. Pieces of at most 32 KiB keep the throttled
                               // progress gradual: at a rate of 65,536 bytes per second, a full
                               // piece of 32,768 waits 500,000 microseconds, half a second. Rate 0
                               // means no delay and also avoids the division.
                               const std::size_t piece = std::min<std::size_t>(length, 32 * 1024);
                               if (rate > 0)
                                 std::this_thread::sleep_for(std::chrono::microseconds(piece * 1000000 / rate));
                               return sink.write(file->bytes.data() + offset, piece);
                             });
  });

  // Run-time control for tests and demos.
  server.Get("/standin/faults", [faults](const httplib::Request&, httplib::Response& res) {
    send_json(res, 200, to_json(faults->get()));
  });
  server.Post("/standin/faults", [faults](const httplib::Request& req, httplib::Response& res) {
    // Parsing with exceptions off gives a discarded value for bad input, so the client gets a 400
    // and not the general 500.
    const auto changes = nlohmann::json::parse(req.body, nullptr, false);
    if (changes.is_discarded()) return send_json(res, 400, Json{{"error", "the body is not JSON"}});
    if (auto ok = faults->change(changes); !ok) return send_json(res, 400, Json{{"error", ok.error()}});
    // Answers with the state after the change, so the caller sees what is now in force.
    send_json(res, 200, to_json(faults->get()));
  });

  // Stops on SIGINT / SIGTERM (blocked by main before any thread started).
  std::thread stopper([&server] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    int received = 0;
    sigwait(&set, &received);
    server.stop();
  });
  stopper.detach();

  std::printf("duskmere-standin: listening on %s/launcher/\n", base.c_str());
  // Output to a pipe is buffered, so without the flush a parent process waiting for this line to
  // learn the port would not see it while the server runs.
  std::fflush(stdout);
  // Blocks until the stopper thread calls stop.
  server.listen_after_bind();
  return 0;
}

}  // namespace duskmere::standin
