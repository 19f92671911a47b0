// Local stand-in for the launcher's remote services, for the demo and the
// end-to-end tests. Serves HTTPS on 127.0.0.1 with a certificate made at start.
//
//   duskmere-standin [--port N] [--cert-out FILE] [--web DIR] [--fonts DIR] [--update-file FILE]
//                    [--update-version V] [--offer-update] [--bad-update-digest] [--api-down] [--not-json]
//                    [--auth-error TEXT] [--slow-files BYTES_PER_SECOND] [--markup]
//                    [--characters N] [--news-items N] [--log]
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "server.hpp"

namespace {

// The limits in this text, such as 10000 for the two lists, are repeated by hand in the checks in
// main, and defaults such as port 8443 aren't set in main, so a change in one place needs the same
// change here.
const char* const usage =
    "usage: duskmere-standin [options]\n"
    "  --port N                 port on 127.0.0.1 (default 8443; 0 picks a free one)\n"
    "  --cert-out FILE          write the generated certificate (PEM) there\n"
    "  --web DIR                folder served under /launcher/ (default: web/ of the checkout)\n"
    "  --fonts DIR              the npm font packages served as the web-font service\n"
    "                           (default: node_modules/@fontsource of the checkout)\n"
    "  --update-file FILE       executable offered as a newer launcher\n"
    "  --update-version V       its version (default 0.1.11)\n"
    "  --offer-update           name it in version.json from the start\n"
    "  --bad-update-digest      ...with a digest that is not the file's\n"
    "  --api-down               service requests fail as if the connection dropped\n"
    "  --not-json               service requests answer an HTML error page\n"
    "  --auth-error TEXT        every server API request is refused with TEXT\n"
    "  --slow-files RATE        deliver client files at RATE bytes a second\n"
    "  --markup                 put markup into every text of every reply\n"
    "  --characters N           characters in the roster (default 36; at most 10000)\n"
    "  --news-items N           news items (default 4; at most 10000)\n"
    "  --log                    print each request's method, path and status on stderr\n"
    "Faults can also be changed while running: POST a JSON object such as\n"
    "{\"api_down\":true} to /standin/faults.\n";

// Accepts the text only if all of it is one number that fits the type of out. "80" passes; "80x"
// stops before the x, so end falls short and the result is false, though out already holds 80.
// Empty text, a leading space or plus sign, and an overflowing value fail too, as does a minus
// sign when out is unsigned. Callers must therefore give up on false and not go on with out.
bool number(std::string_view text, auto& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  duskmere::standin::Settings settings;
  // Build-time defaults, set before the loop so that an option can replace them.
  settings.web_root = DUSKMERE_STANDIN_WEB;
  settings.font_root = DUSKMERE_STANDIN_FONTS;
  settings.own_version = DUSKMERE_STANDIN_VERSION;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    // Moves i onto the value, so the loop's own step then passes over it. Call it once per option,
    // and only where has_value is true: past the last argument argv holds a null pointer, which a
    // string_view can't be made from.
    auto value = [&]() -> std::string_view { return argv[++i]; };
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      return 0;
    } else if (arg == "--port" && has_value) {
      // The parse has to come first, since the range tests read what it stored.
      if (!number(value(), settings.port) || settings.port < 0 || settings.port > 65535) {
        std::fputs("duskmere-standin: --port takes a number from 0 to 65535\n", stderr);
        return 1;
      }
    } else if (arg == "--cert-out" && has_value) {
      settings.cert_out = value();
    } else if (arg == "--web" && has_value) {
      settings.web_root = value();
    } else if (arg == "--fonts" && has_value) {
      settings.font_root = value();
    } else if (arg == "--update-file" && has_value) {
      settings.update_file = std::string(value());
    } else if (arg == "--update-version" && has_value) {
      settings.update_version = value();
    } else if (arg == "--offer-update") {
      settings.faults.offer_update = true;
    } else if (arg == "--bad-update-digest") {
      settings.faults.bad_update_digest = true;
    } else if (arg == "--api-down") {
      settings.faults.api_down = true;
    } else if (arg == "--not-json") {
      settings.faults.not_json = true;
    } else if (arg == "--auth-error" && has_value) {
      settings.faults.auth_error = value();
    } else if (arg == "--slow-files" && has_value) {
      if (!number(value(), settings.faults.slow_files)) {
        std::fputs("duskmere-standin: --slow-files takes a number of bytes a second\n", stderr);
        return 1;
      }
    } else if (arg == "--markup") {
      settings.faults.markup = true;
    } else if ((arg == "--characters" || arg == "--news-items") && has_value) {
      // Both options share one parse and range check; the reference picks the count that is
      // written.
      int& size = arg == "--characters" ? settings.lists.characters : settings.lists.news;
      if (!number(value(), size) || size < 0 || size > 10000) {
        // value() has already moved i, so the option's name is one back: for "--news-items 20000"
        // as the first arguments, i is 2 and argv[1] is the name.
        std::fprintf(stderr, "duskmere-standin: %s takes a number from 0 to 10000\n", argv[i - 1]);
        return 1;
      }
    } else if (arg == "--log") {
      settings.log_requests = true;
    } else {
      // An option that lacks its value also ends here, because its branch requires has_value. No
      // value was taken, so argv[i] is still the option itself.
      std::fprintf(stderr, "duskmere-standin: unknown or incomplete option %s\n%s", argv[i], usage);
      return 1;
    }
  }
  // Tested after the loop so the two options can come in either order.
  if (settings.faults.offer_update && !settings.update_file) {
    std::fputs("duskmere-standin: --offer-update needs --update-file\n", stderr);
    return 1;
  }

  // Before any thread: the server's stopper waits for these; a client that
  // goes away mid-write must not end the process.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // New threads inherit this mask. One started earlier would keep the signals unblocked, and their
  // default action would end the process there.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A write to a closed connection then fails with EPIPE, which the writing code can handle.
  signal(SIGPIPE, SIG_IGN);
  return duskmere::standin::serve(settings);
}
