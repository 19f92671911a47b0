#include <cstdio>
#include <cstring>
#include <optional>

#include <pthread.h>

#include "duskmere/app/launcher_frame.hpp"
#include "duskmere/app/startup.hpp"
#include "duskmere/base/os_error.hpp"
#include "duskmere/base/posix.hpp"
#include "duskmere/frame/frame.hpp"
#include "duskmere/manifest/app_manifest.hpp"
#include "duskmere/manifest/embedded_assets.hpp"

namespace duskmere::app {

namespace {

constexpr std::size_t manifest_stack_size = 8 * 1024 * 1024;
constexpr int startup_failure = 101;

// _Exit runs no static destructors or atexit handlers and need not flush streams, hence the
// explicit flush.
[[noreturn]] void fail(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(startup_failure);
}

std::expected<void, std::string> setup_hook(frame::App& app) {
  if (frame::Window* window = app.webview_window("main")) (void)window->set_inner_size(1100.0, 720.0);
  return {};
}

// The outer optional stays empty until the thread has stored something; the inner expected holds
// the manifest or its error.
struct ManifestJob {
  std::optional<std::expected<frame::AppManifest, std::string>> result;
};

void* build_manifest(void* arg) {
  auto* job = static_cast<ManifestJob*>(arg);
  job->result = manifest::build_app_manifest(manifest::embedded_assets());
  return nullptr;
}

// Builds the manifest once, on a thread with an 8 MiB stack, and waits for it.
// A large value built on the stack: its room must not depend on the main thread's limit (ulimit -s).
frame::AppManifest manifest_on_own_thread() {
  ManifestJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, manifest_stack_size);
  pthread_t thread;
  const int err = pthread_create(&thread, &attr, build_manifest, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) fail("unable to create thread with 8MiB stack: " + base::os_error_text(err) + "\n");
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) fail("the application manifest failed during creation\n");
  return std::move(**job.result);
}

}  // namespace

void run() {
  if (auto exe = base::current_exe()) remove_update_leftover(*exe);

  frame::Builder builder;
  add_launcher_frame(builder).setup(setup_hook);

  auto result = builder.run(manifest_on_own_thread());
  if (result) std::_Exit(0);
  fail("error while running the application: " + result.error() + "\n");
}

}  // namespace duskmere::app
