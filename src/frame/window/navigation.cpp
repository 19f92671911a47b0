// What the web view may load, and which document is on show for the bridge.
#include "window/navigation.hpp"

#include "duskmere/frame/asset_origin.hpp"

namespace duskmere::frame {

namespace {

// The local page is loaded only by the launcher itself: a navigation to it
// started by any other page (a link, a script, a redirect) is refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto& navigation = *static_cast<Navigation*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri || !is_local_page(uri)) return FALSE;
  if (!webkit_navigation_action_is_redirect(action) && navigation.own_load_uri == uri) {
    navigation.own_load_uri.clear();
    return FALSE;
  }
  if (is_local_page(navigation.bridge.document_address())) return FALSE;  // the local page moving within itself
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// WebKit follows a failed load with its own error page under the failing
// address, except when the load was cancelled or refused.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto& navigation = *static_cast<Navigation*>(data);
  if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
      !g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    navigation.error_page_uri = uri ? uri : "";
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& navigation = *static_cast<Navigation*>(data);
  const char* raw = webkit_web_view_get_uri(view);
  const std::string uri = raw ? raw : "";
  // An error page is no page of either origin class, whatever its address.
  const bool error_page = !navigation.error_page_uri.empty() && navigation.error_page_uri == uri;
  navigation.error_page_uri.clear();
  navigation.bridge.document_changed(error_page ? "" : uri);
}

}  // namespace

void watch_navigation(Navigation& navigation, WebKitWebView* view) {
  navigation.view = view;
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &navigation);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &navigation);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &navigation);
}

void load_page(Navigation& navigation, const std::string& uri) {
  if (is_local_page(uri)) navigation.own_load_uri = uri;
  webkit_web_view_load_uri(navigation.view, uri.c_str());
}

}  // namespace duskmere::frame
