// The web-view application frame: one GTK window with a WebKitGTK web view,
// the embedded-asset scheme, the native bridge and the plug-in facilities.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "duskmere/frame/app_manifest.hpp"
#include "duskmere/frame/responder.hpp"

namespace duskmere::frame {

enum class Plugin { opener, dialog, fs, process };

// A window that holds exactly one web view of its label.
class Window {
 public:
  virtual ~Window() = default;
  // Logical pixels; a request to the event loop.
  virtual std::expected<void, std::string> set_inner_size(double width, double height) = 0;
};

// Application handle, given to the setup hook and with every command call.
class App {
 public:
  virtual ~App() = default;
  virtual const AppManifest& manifest() const = 0;
  virtual AppContext& context() = 0;
  // The window of the web view labelled `label`, when that web view exists
  // and its window is a web-view window.
  virtual Window* webview_window(std::string_view label) = 0;
};

// Returns true when the call was taken over (it is then answered exactly once).
using CommandHandler = std::function<bool(App&, Invocation&)>;
using SetupHook = std::function<std::expected<void, std::string>(App&)>;

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& plugin(Plugin plugin);
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);

  // Makes this run's invoke key, the event loop and the facilities, creates the window once the loop
  // is ready and calls the setup hook; runs until the window closes and then
  // ends the process with status 0. Returns only when the frame cannot be made.
  std::expected<void, std::string> run(AppManifest manifest);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Bridge script texts, in the order an application manifest lists them. Pages
// reach frame operations as nativeBridge.invoke("plugin:<facility>|<operation>",
// args) (the facility parts wrap these); a refusal names the operation as
// "<facility>|<operation>", a command by its name.
namespace scripts {
std::string bridge();  // scripts/bridge.js: defines nativeBridge, alert, drag regions
std::string dialog();
std::string fs();
std::string process();
std::string opener();
}  // namespace scripts

}  // namespace duskmere::frame
