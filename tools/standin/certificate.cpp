/*
 * Builds a fresh self-signed TLS certificate in memory and turns it into PEM text for clients to
 * trust. Serial number, dates, names, key and extensions are filled in first and the signature
 * comes last, since it covers them all. A failed step yields the OpenSSL error text instead of a
 * certificate.
 */
#include "certificate.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace duskmere::standin {

namespace {

std::string ssl_error(const char* what) {
  char text[256] = {};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  return std::string(what) + ": " + text;
}

// Issuer and subject are the same certificate because it signs itself. The value "hash" is
// computed from the subject's public key, so that key must already be set. X509_add_ext stores a
// copy, which is why ext is freed either way.
bool add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

}  // namespace

std::string LoopbackCertificate::cert_pem() const {
  BIO* mem = BIO_new(BIO_s_mem());
  std::string out;
  if (mem && PEM_write_bio_X509(mem, cert.get())) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(mem, &data);
    // The bytes belong to the BIO and carry no terminator, so they are copied by length before
    // BIO_free. A failure leaves the result empty.
    out.assign(data, static_cast<std::size_t>(size));
  }
  BIO_free(mem);
  return out;
}

std::expected<LoopbackCertificate, std::string> make_loopback_certificate() {
  LoopbackCertificate made;
  made.key.reset(EVP_EC_gen("P-256"));
  if (!made.key) return std::unexpected(ssl_error("key generation"));
  made.cert.reset(X509_new());
  X509* cert = made.cert.get();
  if (!cert) return std::unexpected(ssl_error("certificate"));

  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return std::unexpected(ssl_error("serial number"));
  serial[0] &= 0x7f;  // positive
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool serial_ok = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
  BN_free(number);

  X509_NAME* name = X509_get_subject_name(cert);
  // The chain stops at the first failing step. Version 2 means X.509 v3, which extensions require,
  // and the subject must be filled before it is copied as the issuer.
  const bool ok =
      serial_ok && X509_set_version(cert, 2) == 1 && X509_gmtime_adj(X509_getm_notBefore(cert), -3600) &&
      X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600) &&
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                 -1, 0) == 1 &&
      X509_set_issuer_name(cert, name) == 1 && X509_set_pubkey(cert, made.key.get()) == 1 &&
      add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost") &&
      add_extension(cert, NID_basic_constraints, "critical,CA:FALSE") &&
      add_extension(cert, NID_key_usage, "critical,digitalSignature") &&
      add_extension(cert, NID_ext_key_usage, "serverAuth") &&
      add_extension(cert, NID_subject_key_identifier, "hash") &&
      X509_sign(cert, made.key.get(), EVP_sha256()) > 0;
  if (!ok) return std::unexpected(ssl_error("certificate"));
  return made;
}

}  // namespace duskmere::standin
