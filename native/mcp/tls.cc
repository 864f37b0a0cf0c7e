/*
 * Makes the two TLS contexts of a link: a server one with a fresh key and self-signed certificate,
 * and a client one that trusts just the certificate it is given. make_server_tls returns its
 * certificate as DER beside the context; endpoint_tls_config takes one as base64url text and makes
 * it the sole trust anchor. Both run link_policy, so the two ends agree on version, suites and
 * groups.
 */
#include "native/mcp/tls.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "native/mcp/format.h"

namespace mcp {

namespace {

template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509, X509_free>>;

std::expected<void, std::string> link_policy(SSL_CTX* ctx) {
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION) != 1 || SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1 ||
      SSL_CTX_set_ciphersuites(ctx, kLinkSuites) != 1 || SSL_CTX_set1_groups_list(ctx, kLinkGroups) != 1) {
    return std::unexpected("tls: link policy refused");
  }
  SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET | SSL_OP_CIPHER_SERVER_PREFERENCE);
  // In TLS 1.3 SSL_OP_NO_TICKET alone still lets a server send stateful tickets; a count of zero
  // stops them.
  SSL_CTX_set_num_tickets(ctx, 0);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  return {};
}

std::expected<Cert, std::string> self_signed(EVP_PKEY* key, std::chrono::seconds lifetime) {
  Cert cert(X509_new());
  if (!cert) return std::unexpected("tls: no memory");
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return std::unexpected("tls: no random source");
  // With the top bit clear the serial fits 16 DER bytes; a first byte of 0x80 or more would need a
  // leading zero to stay positive.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  bool ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(bn);
  // Versions count from zero, so 2 means X.509 v3, which extensions need.
  ok = ok && X509_set_version(cert.get(), 2) == 1;
  ok = ok && X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr;
  // An hour of slack at each end absorbs clock differences: a lifetime of 600 s is valid from 3600
  // s ago to 4200 s from now.
  ok = ok && X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(lifetime.count()) + 3600) != nullptr;
  X509_NAME* name = X509_get_subject_name(cert.get());
  ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(kLinkHost), -1,
                                        -1, 0) == 1;
  ok = ok && X509_set_issuer_name(cert.get(), name) == 1 && X509_set_pubkey(cert.get(), key) == 1;
  if (ok) {
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "DNS:localhost");
    ok = san && X509_add_ext(cert.get(), san, -1) == 1;
    // X509_add_ext stored a copy, so this one is still ours to free; null is fine.
    X509_EXTENSION_free(san);
  }
  // Signing comes last because the signature covers the fields set above; it returns the
  // signature's length, hence > 0.
  ok = ok && X509_sign(cert.get(), key, EVP_sha256()) > 0;
  if (!ok) return std::unexpected("tls: certificate not made");
  return cert;
}

}  // namespace

std::expected<ServerTls, std::string> make_server_tls(std::chrono::seconds lifetime) {
  Key key(EVP_EC_gen("P-256"));
  if (!key) return std::unexpected("tls: no key pair");
  auto cert = self_signed(key.get(), lifetime);
  if (!cert) return std::unexpected(cert.error());
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  SSL_CTX* ctx = context->native_handle();
  if (auto ok = link_policy(ctx); !ok) return std::unexpected(ok.error());
  // The context takes its own references, so key and cert may be freed on return.
  if (SSL_CTX_use_certificate(ctx, cert->get()) != 1 || SSL_CTX_use_PrivateKey(ctx, key.get()) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1) {
    return std::unexpected("tls: certificate refused");
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  ServerTls out;
  unsigned char* der = nullptr;
  // With a null der OpenSSL allocates the buffer, which must be released with OPENSSL_free.
  int length = i2d_X509(cert->get(), &der);
  if (length <= 0) return std::unexpected("tls: certificate not encoded");
  out.cert_der.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  out.context = std::move(context);
  return out;
}

std::expected<std::shared_ptr<asio::ssl::context>, std::string> endpoint_tls_config(std::string_view cert_text) {
  auto der = decode_base64url(cert_text);
  if (!der) return std::unexpected("tls: certificate: " + der.error());
  const auto* bytes = reinterpret_cast<const unsigned char*>(der->data());
  Cert cert(d2i_X509(nullptr, &bytes, static_cast<long>(der->size())));
  // d2i_X509 moves bytes past what it parsed, so a mismatch here means trailing data after the
  // certificate.
  if (!cert || bytes != reinterpret_cast<const unsigned char*>(der->data()) + der->size()) {
    return std::unexpected("tls: certificate is not DER X.509");
  }
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  SSL_CTX* ctx = context->native_handle();
  if (auto ok = link_policy(ctx); !ok) return std::unexpected(ok.error());
  // A fresh store with exactly this anchor; the link's certificate is its own issuer.
  X509_STORE* store = X509_STORE_new();
  if (!store || X509_STORE_add_cert(store, cert.get()) != 1) {
    X509_STORE_free(store);
    return std::unexpected("tls: certificate is no trust anchor");
  }
  X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
  // The context now owns the store; freeing it here as well would be a double free.
  SSL_CTX_set_cert_store(ctx, store);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  return context;
}

}  // namespace mcp
