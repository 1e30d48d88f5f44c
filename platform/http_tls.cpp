// The TLS settings of the HTTP daemon: both files or neither, readable, and a key that
// belongs to the certificate, checked before the daemon starts so that a wrong setting is
// reported as what it is.
#include <gnutls/gnutls.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/http_internal.h"
#include "platform/status.h"

namespace {

// Loads the certificate and key files into memory and tries them out in GnuTLS, so that a bad pair
// is found with a message of its own. HttpLoadTls checks in order that both paths are set, that
// both files can be read and that they fit together, and stops at the first failure. An empty file
// counts as unreadable here, so the later steps can rely on text being present.
bool readFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *out = text.str();
  return !out->empty();
}

}  // namespace

// TLS 1.2 and 1.3 only, with the authenticated (AEAD) ciphers only: the CBC suites with an
// HMAC that TLS 1.2 would otherwise offer are open to padding-oracle attacks.
const char* const HTTP_TLS_PRIORITIES =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:"
    "+AES-128-CCM:+AES-256-CCM:-MAC-ALL:+AEAD";

int HttpLoadTls(const std::string& certFile, const std::string& keyFile, std::string* cert, std::string* key,
                std::string* message) {
  cert->clear();
  key->clear();
  message->clear();
  if (certFile.empty() && keyFile.empty()) return 0;
  if (certFile.empty() || keyFile.empty()) {
    *message = certFile.empty() ? "WGX_TLS_KEY is set but WGX_TLS_CERT is not: TLS needs both a certificate and its key"
                                : "WGX_TLS_CERT is set but WGX_TLS_KEY is not: TLS needs both a certificate and its key";
    return WSQL_ST_FAULT;
  }
  if (!readFile(certFile, cert)) {
    *message = "the TLS certificate WGX_TLS_CERT \"" + certFile + "\" cannot be read";
    return WSQL_ST_FAULT;
  }
  if (!readFile(keyFile, key)) {
    cert->clear();
    *message = "the TLS key WGX_TLS_KEY \"" + keyFile + "\" cannot be read";
    return WSQL_ST_FAULT;
  }
  gnutls_certificate_credentials_t credentials = nullptr;
  int rc = gnutls_certificate_allocate_credentials(&credentials);
  if (rc == GNUTLS_E_SUCCESS) {
    gnutls_datum_t certData{reinterpret_cast<unsigned char*>(cert->data()), static_cast<unsigned>(cert->size())};
    gnutls_datum_t keyData{reinterpret_cast<unsigned char*>(key->data()), static_cast<unsigned>(key->size())};
    rc = gnutls_certificate_set_x509_key_mem(credentials, &certData, &keyData, GNUTLS_X509_FMT_PEM);
    gnutls_certificate_free_credentials(credentials);
  }
  if (rc < 0) {
    if (rc == GNUTLS_E_CERTIFICATE_KEY_MISMATCH)
      *message = "the TLS key does not match the certificate (WGX_TLS_KEY \"" + keyFile + "\", WGX_TLS_CERT \"" +
                 certFile + "\")";
    else
      *message = "WGX_TLS_CERT \"" + certFile + "\" and WGX_TLS_KEY \"" + keyFile +
                 "\" are not a usable PEM certificate and key: " + gnutls_strerror(rc);
    cert->clear();
    key->clear();
    return WSQL_ST_FAULT;
  }
  return 0;
}
