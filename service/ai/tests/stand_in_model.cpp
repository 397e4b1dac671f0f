/*
 * Runs a local HTTP or HTTPS server that answers chat-completions requests with a reply scripted
 * by the test. Tests set a Script with answer_with; handle, called on the server's threads,
 * records the request and plays the script: a whole non-200 body, or streamed writes that end
 * normally, are cut, stall, or repeat until writing fails. One mutex guards the script, the last
 * request and the stopping_ and client_left_ flags, and changed_ wakes waiters when either flag is
 * set. For TLS it makes a self-signed P-256 certificate naming the given host and serves with it.
 */
#include "stand_in_model.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

namespace corvane::ai::testing {
namespace {

using namespace std::chrono_literals;

// Bounds every wait, so a fault makes a test fail rather than hang.
constexpr auto longest_wait = 10s;

// Owns a fresh key and certificate, both freed in the destructor; the certificate is valid from an
// hour before to an hour after it is made.
struct SelfSigned {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  explicit SelfSigned(const std::string& host) {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    if (!key || !cert) throw std::runtime_error("cannot make a test certificate");
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    // Version values count from zero, so 2 marks an X.509 v3 certificate, which can carry the
    // alternative-name extension.
    X509_set_version(cert, 2);
    X509_set_pubkey(cert, key);
    auto* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1,
                               0);
    // The issuer is the subject itself, so the certificate is self-signed.
    X509_set_issuer_name(cert, name);
    // Clients match the host against the alternative names, an address as an address.
    const std::string alt_name = (host.find_first_not_of("0123456789.") == std::string::npos ? "IP:" : "DNS:") + host;
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, alt_name.c_str());
    if (!extension) throw std::runtime_error("cannot name the test certificate's host");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
    X509_sign(cert, key, EVP_sha256());
  }
  // Writes the certificate to a memory BIO and copies the text out before freeing it.
  std::string pem() const {
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(out, cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(out);
    return text;
  }
  ~SelfSigned() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

}  // namespace

std::string delta_event(std::string_view text) {
  // One server-sent event: a data line holding a chat chunk whose delta carries the text, ended by
  // a blank line.
  nlohmann::json chunk = {{"choices", {{{"index", 0}, {"delta", {{"content", text}}}, {"finish_reason", nullptr}}}}};
  return "data: " + chunk.dump() + "\n\n";
}

std::string finish_event(std::string_view reason) {
  nlohmann::json chunk = {
      {"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", reason}}}}};
  return "data: " + chunk.dump() + "\n\n";
}

// The TLS context is made only for tls and handed to the server, so a plain server gets none.
StandInModel::StandInModel(bool tls, const std::string& certified_host) : tls_(tls) {
  std::unique_ptr<boost::asio::ssl::context> identity;
  if (tls) {
    SelfSigned self_signed(certified_host);
    certificate_ = self_signed.pem();
    identity = std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
    if (SSL_CTX_use_certificate(identity->native_handle(), self_signed.cert) != 1 ||
        SSL_CTX_use_PrivateKey(identity->native_handle(), self_signed.key) != 1) {
      throw std::runtime_error("cannot use the test certificate");
    }
  }
  server_ = std::make_unique<test_http::StandInServer>(
      [this](const test_http::Request& request, test_http::Reply& reply) { handle(request, reply); },
      std::move(identity));
}

// Sets stopping_ and wakes waiters first, so a handler stalled in handle returns before the server
// is torn down.
StandInModel::~StandInModel() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_.reset();
}

std::string StandInModel::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(server_->port()) + "/v1";
}

void StandInModel::answer_with(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

SeenRequest StandInModel::last_request() {
  std::lock_guard lock(mutex_);
  return seen_;
}

bool StandInModel::saw_client_leave(std::chrono::seconds bound) {
  std::unique_lock lock(mutex_);
  // True as soon as client_left_ is set; false if the bound passes first.
  return changed_.wait_for(lock, bound, [this] { return client_left_; });
}

void StandInModel::handle(const test_http::Request& request, test_http::Reply& reply) {
  // Any other method or path gets an empty 404.
  if (request.method != "POST" || request.target != "/v1/chat/completions") {
    reply.whole(404, "text/plain", "");
    return;
  }
  Script script;
  {
    std::lock_guard lock(mutex_);
    seen_ = {request.target, test_http::header_value(request.headers, "Authorization"), request.body};
    // The script is copied under the lock, so an answer_with during playback cannot change this
    // reply.
    script = script_;
  }
  // Only a non-200 that ends normally is sent whole, its body being the writes joined; a non-200
  // with another ending is streamed like any reply.
  if (script.end == Script::End::finish && script.status != 200) {
    std::string body;
    for (const auto& w : script.writes) body += w;
    reply.whole(script.status, script.content_type, body);
    return;
  }
  // A failed start or write means the client is gone, so playback stops.
  if (!reply.start(script.status, script.content_type)) return;
  for (const auto& piece : script.writes) {
    if (!reply.chunk(piece)) return;
  }
  switch (script.end) {
    case Script::End::finish:
      reply.end();
      return;
    // Returns without end, leaving the streamed reply incomplete.
    case Script::End::cut:
      return;
    case Script::End::stall: {
      std::unique_lock lock(mutex_);
      // Sends nothing more until the destructor sets stopping_ or longest_wait passes.
      changed_.wait_for(lock, longest_wait, [this] { return stopping_; });
      return;
    }
    case Script::End::until_gone: {
      auto deadline = std::chrono::steady_clock::now() + longest_wait;
      // until_gone needs at least one write, since it repeats the first.
      const auto& piece = script.writes.front();
      while (std::chrono::steady_clock::now() < deadline) {
        // A failed write is taken as the client having left, which saw_client_leave waits for.
        if (!reply.chunk(piece)) {
          std::lock_guard lock(mutex_);
          client_left_ = true;
          changed_.notify_all();
          return;
        }
        std::this_thread::sleep_for(10ms);
      }
      return;
    }
  }
}

}  // namespace corvane::ai::testing
