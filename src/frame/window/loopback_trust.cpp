#include <cstdio>

#include "window/web_context.hpp"

namespace duskmere::frame {

namespace {

// Host names as the web view compares them; an IPv6 host keeps its brackets.
constexpr const char* loopback_hosts[] = {"127.0.0.1", "localhost", "[::1]", "::1"};

}  // namespace

void trust_loopback_certificate(WebKitWebContext* context, const std::string& pem_path) {
  if (pem_path.empty()) return;
  g_autoptr(GError) error = nullptr;
  GList* certificates = g_tls_certificate_list_new_from_file(pem_path.c_str(), &error);
  if (!certificates) {
    // Nothing extra is trusted then; pages on loopback hosts fail as untrusted.
    std::fprintf(stderr, "loopback certificate %s: %s\n", pem_path.c_str(),
                 error ? error->message : "no certificate in the file");
    return;
  }
  for (GList* it = certificates; it; it = it->next)
    for (const char* host : loopback_hosts)
      webkit_web_context_allow_tls_certificate_for_host(context, G_TLS_CERTIFICATE(it->data), host);
  g_list_free_full(certificates, g_object_unref);
}

}  // namespace duskmere::frame
