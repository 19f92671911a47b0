// Drives the launcher's command table without a window:
//   command-probe [--update-manifest-url URL] <name> [<json arguments object>]
// Prints each event as {"event":"<name>","payload":<json>}, then {"ok":<reply>}
// or {"err":<error>}, and exits 0 once the call is answered.
#include <cstdio>
#include <string>

#include <glib.h>

#include "duskmere/app/command_table.hpp"
#include "duskmere/build_config.hpp"
#include "duskmere/frame/main_thread.hpp"

namespace {

void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int usage() {
  std::fputs("usage: command-probe [--update-manifest-url URL] <name> [<json arguments object>]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  if (i + 1 < argc && std::string(argv[i]) == "--update-manifest-url") {
    duskmere::app::set_update_manifest_url(argv[i + 1]);
    i += 2;
  }
  if (i >= argc || argc - i > 2) return usage();

  duskmere::frame::Invocation call;
  call.name = argv[i];
  if (i + 1 < argc) {
    call.args = nlohmann::json::parse(argv[i + 1], nullptr, false);
    if (!call.args.is_object()) {
      std::fputs("command-probe: arguments must be a JSON object\n", stderr);
      return 2;
    }
  }

  duskmere::frame::Runtime runtime;
  duskmere::frame::EventChannel events(runtime);
  const duskmere::frame::AppContext context{std::string(duskmere::build::app_identifier), &events, &runtime};
  for (const char* name : {"install_progress", "install_complete", "repair_progress"})
    events.listen(name, [](std::string_view event, const std::string& payload, std::uint64_t) {
      print_line("{\"event\":" + nlohmann::json(std::string(event)).dump() + ",\"payload\":" + payload + "}");
    });

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Answers hop to the main loop behind any events emitted before them.
  call.responder = std::make_shared<duskmere::frame::Responder>([loop](bool ok, std::string json) {
    duskmere::frame::post_to_main([loop, ok, json = std::move(json)] {
      print_line(std::string(ok ? "{\"ok\":" : "{\"err\":") + json + "}");
      g_main_loop_quit(loop);
    });
  });
  if (!duskmere::app::command_table(context, call)) call.responder->reject_message("Command " + call.name + " not found");
  g_main_loop_run(loop);
  std::fflush(stdout);
  std::_Exit(0);  // task threads are not waited for, as in the launcher
}
