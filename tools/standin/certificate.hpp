// A self-signed certificate for the loopback host (127.0.0.1, ::1, localhost),
// made with OpenSSL at start so no key is ever kept in the repository.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <expected>
#include <memory>
#include <string>

namespace duskmere::standin {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

struct LoopbackCertificate {
  std::unique_ptr<X509, X509Free> cert;
  std::unique_ptr<EVP_PKEY, KeyFree> key;
  std::string cert_pem() const;
};

// P-256 key, valid from an hour ago for 30 days.
std::expected<LoopbackCertificate, std::string> make_loopback_certificate();

}  // namespace duskmere::standin
