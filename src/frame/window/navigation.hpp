// What the web view may load, and which document is on show for the bridge.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "bridge/bridge.hpp"

namespace duskmere::frame {

struct Navigation {
  explicit Navigation(Bridge& bridge) : bridge(bridge) {}

  Bridge& bridge;  // told of every document that commits
  WebKitWebView* view = nullptr;
  // The local address the launcher itself is loading: the only way in to the
  // local page from anywhere else.
  std::string own_load_uri;
  // Set when a load fails: WebKit shows its error page under that address next.
  std::string error_page_uri;
};

void watch_navigation(Navigation& navigation, WebKitWebView* view);
// Loads an address on the launcher's own behalf.
void load_page(Navigation& navigation, const std::string& uri);

}  // namespace duskmere::frame
