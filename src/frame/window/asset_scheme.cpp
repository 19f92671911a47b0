// The asset scheme: the embedded pages, served from the manifest's asset table.
#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "duskmere/frame/asset_origin.hpp"
#include "duskmere/frame/assets.hpp"
#include "window/web_context.hpp"

namespace duskmere::frame {

namespace {

// Called for each request to the scheme, with the manifest as its data pointer. The lookup has
// three outcomes: no such asset, an asset that fails with a reason, and one ready to send. The
// first two both end as a NOT_FOUND error and differ only in the message.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& manifest = *static_cast<const AppManifest*>(data);
  const char* raw = webkit_uri_scheme_request_get_path(request);
  const std::string path = raw ? raw : "";
  auto found = find_asset(manifest.assets, path);
  if (!found || !*found) {
    const std::string message = !found ? "asset not found: " + path : found->error();
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  ServedAsset& asset = **found;
  // Taken before the move below, which leaves the length of asset.body unspecified.
  const auto size = static_cast<gint64>(asset.body.size());
  // The bytes take over the decoded body and free it with themselves.
  auto body = std::make_unique<std::string>(std::move(asset.body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { std::unique_ptr<std::string> owned(static_cast<std::string*>(p)); },
      body.get());
  // Given up only now that the GBytes exists, whose free function deletes the string; keeping
  // ownership here would free it twice.
  body.release();
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset.mime_type.c_str());
  // Also as a header, so the page's fetch() sees the type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", asset.mime_type.c_str());
  if (const auto& policy = manifest.content_security_policy)
    soup_message_headers_replace(headers, "Content-Security-Policy", policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void register_asset_scheme(const AppManifest& manifest, WebKitWebContext* context) {
  // A string_view need not end in a null byte, which the C functions below require.
  const std::string scheme(asset_scheme);
  // The manifest is passed by address, without a copy or a destroy function, so it must stay in
  // place for as long as the context serves requests. serve() turns the pointer back to const and
  // only reads through it.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, const_cast<AppManifest*>(&manifest), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace duskmere::frame
