// The web view's context: its data folders, the asset scheme serving the
// embedded pages, and the loopback certificate.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "duskmere/frame/app_manifest.hpp"

namespace duskmere::frame {

// The web context whose data and caches lie in folders named after `identifier`.
WebKitWebContext* make_web_context(const std::string& identifier);
// Serves the manifest's assets under the asset scheme; `manifest` outlives the context.
void register_asset_scheme(const AppManifest& manifest, WebKitWebContext* context);
// Accepts the certificates of a PEM file from loopback hosts only.
void trust_loopback_certificate(WebKitWebContext* context, const std::string& pem_path);

}  // namespace duskmere::frame
