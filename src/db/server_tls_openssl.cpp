/*
 * Runs a TLS client handshake over two memory BIOs, passing each flight through the PRELOGIN
 * channel, only to obtain the server's certificate; verification is off during the handshake. The
 * leaf and its chain are then described and verified separately against an X509_STORE. This maps
 * the exact OpenSSL verify error to a TCertificateProblem and keeps its text in detail.
 */
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

#include "db/server_tls.h"

namespace {

// Adapts an OpenSSL free function to a unique_ptr deleter, so each object held by the aliases
// below is freed when its owner leaves scope.
template <class T, void (*Free)(T*)>
struct TFree {
  void operator()(T* p) const { Free(p); }
};
using TSslCtx = std::unique_ptr<SSL_CTX, TFree<SSL_CTX, SSL_CTX_free>>;
using TSsl = std::unique_ptr<SSL, TFree<SSL, SSL_free>>;
using TStore = std::unique_ptr<X509_STORE, TFree<X509_STORE, X509_STORE_free>>;
using TStoreCtx = std::unique_ptr<X509_STORE_CTX, TFree<X509_STORE_CTX, X509_STORE_CTX_free>>;
using TBio = std::unique_ptr<BIO, TFree<BIO, BIO_free_all>>;

std::string FromBio(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // Copies out a memory BIO's bytes; an empty BIO, or one whose size query fails, gives an empty
  // string.
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

std::string NameText(const X509_NAME* name) {
  const TBio bio(BIO_new(BIO_s_mem()));
  X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253);
  return FromBio(bio.get());
}

std::string TimeText(const ASN1_TIME* time) {
  tm t{};
  // A time OpenSSL cannot parse is shown as "?". tm counts years from 1900 and months from 0,
  // hence the offsets below.
  if (!ASN1_TIME_to_tm(time, &t)) return "?";
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

TServerCertificate Describe(X509* cert) {
  TServerCertificate c;
  c.subject = NameText(X509_get_subject_name(cert));
  c.issuer = NameText(X509_get_issuer_name(cert));
  c.validFrom = TimeText(X509_get0_notBefore(cert));
  c.validUntil = TimeText(X509_get0_notAfter(cert));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (X509_digest(cert, EVP_sha256(), digest, &size)) {
    // Each digest byte becomes two uppercase hex digits, with the pairs joined by colons. Bytes
    // 0xAB 0x05 give "AB:05", and a 32-byte SHA-256 digest gives 95 characters.
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned i = 0; i < size; ++i) {
      if (i) c.sha256 += ':';
      c.sha256 += kHex[digest[i] >> 4];
      c.sha256 += kHex[digest[i] & 15];
    }
  }
  const TBio bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  c.pem = FromBio(bio.get());
  return c;
}

TCertificateProblem ProblemOf(int error) {
  switch (error) {
    case X509_V_OK:
      return TCertificateProblem::None;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      return TCertificateProblem::SelfSigned;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return TCertificateProblem::Expired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return TCertificateProblem::NotYetValid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return TCertificateProblem::OtherHost;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return TCertificateProblem::UntrustedIssuer;
    // Any code not listed falls to Other; Verify still keeps its OpenSSL text in detail.
    default:
      return TCertificateProblem::Other;
  }
}

bool IsAddress(const std::string& host) {
  // a2i_IPADDRESS accepts an IPv4 or IPv6 literal. The error queue is cleared so that a failed
  // parse leaves nothing for later OpenSSL calls to find.
  ASN1_OCTET_STRING* address = a2i_IPADDRESS(host.c_str());
  ERR_clear_error();
  if (!address) return false;
  ASN1_OCTET_STRING_free(address);
  return true;
}

void Verify(TCertificateCheck& check, X509* leaf, STACK_OF(X509) * chain,
            const std::string& hostName, const std::string& authorities, bool pinned) {
  const TStore store(X509_STORE_new());
  // Empty authorities means OpenSSL's default locations. A store that cannot be loaded ends the
  // check with Other, since nothing can be verified without it.
  const bool loaded = authorities.empty()
                          ? X509_STORE_set_default_paths(store.get()) == 1
                          : X509_STORE_load_file(store.get(), authorities.c_str()) == 1;
  if (!loaded) {
    check.problem = TCertificateProblem::Other;
    check.detail = "cannot read the certificates of " +
                   (authorities.empty() ? std::string("the system") : authorities);
    ERR_clear_error();
    return;
  }
  const TStoreCtx ctx(X509_STORE_CTX_new());
  X509_STORE_CTX_init(ctx.get(), store.get(), leaf, chain);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  if (pinned) {
    // The pinned certificate is trusted as it is, whoever issued it.
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
  } else if (IsAddress(hostName)) {
    // An address is checked against the certificate's IP entries and a name against its host
    // names. The pinned branch sets neither, so host names do not count there.
    X509_VERIFY_PARAM_set1_ip_asc(param, hostName.c_str());
  } else {
    X509_VERIFY_PARAM_set1_host(param, hostName.c_str(), 0);
  }
  const bool good = X509_verify_cert(ctx.get()) == 1;
  // The store context holds the error that stopped verification, so a single problem is reported
  // per check.
  const int error = good ? X509_V_OK : X509_STORE_CTX_get_error(ctx.get());
  check.problem = ProblemOf(error);
  if (!good) check.detail = X509_verify_cert_error_string(error);
  // With a pin, every failure but the dates means another certificate came.
  if (pinned && check.problem != TCertificateProblem::None &&
      check.problem != TCertificateProblem::Expired &&
      check.problem != TCertificateProblem::NotYetValid)
    check.problem = TCertificateProblem::NotThePinned;
  // Clears whatever verification left in the thread's error queue, so later OpenSSL calls do not
  // report it.
  ERR_clear_error();
}

}  // namespace

TCertificateCheck HandshakeAndCheck(TPreloginChannel& channel, const std::string& hostName,
                                    const std::string& authorities, bool pinned) {
  TCertificateCheck check;
  const TSslCtx ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) {
    check.failure = "no TLS";
    return check;
  }
  // The certificate is judged below, with the cause kept; the handshake only fetches it.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  const TSsl ssl(SSL_new(ctx.get()));
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl.get(), in, out);  // ssl owns both
  // SNI carries only host names, so no server name is sent for an address.
  if (!IsAddress(hostName)) SSL_set_tlsext_host_name(ssl.get(), hostName.c_str());
  SSL_set_connect_state(ssl.get());
  // Each round lets OpenSSL advance and sends whatever it wrote to out. It stops on completion or
  // on any state other than waiting for input; otherwise it feeds the server's next PRELOGIN
  // payload into in. The 16 rounds bound a server that never finishes.
  for (int round = 0; round < 16; ++round) {
    const int rc = SSL_do_handshake(ssl.get());
    const std::string flight = FromBio(out);
    (void)BIO_reset(out);
    if (!flight.empty() && !channel.send(flight)) break;
    if (rc == 1) break;
    if (SSL_get_error(ssl.get(), rc) != SSL_ERROR_WANT_READ) break;
    std::string answer;
    if (!channel.receive(answer)) break;
    BIO_write(in, answer.data(), static_cast<int>(answer.size()));
  }
  // The leaf is looked up whichever way the loop ended, and only its absence counts as a failure.
  // get0 leaves ownership with ssl, so it is not freed here.
  X509* leaf = SSL_get0_peer_certificate(ssl.get());
  if (!leaf) {
    check.failure = "the server presented no certificate";
    ERR_clear_error();
    return check;
  }
  check.fetched = true;
  check.certificate = Describe(leaf);
  Verify(check, leaf, SSL_get_peer_cert_chain(ssl.get()), hostName, authorities, pinned);
  return check;
}
