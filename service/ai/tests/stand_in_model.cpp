#include "stand_in_model.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace corvane::ai::testing {
namespace {

using namespace std::chrono_literals;

// Bounds every wait, so a fault makes a test fail rather than hang.
constexpr auto kLongest = 10s;

struct SelfSigned {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  SelfSigned() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    if (!key || !cert) throw std::runtime_error("cannot make a test certificate");
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    auto* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
  }
  ~SelfSigned() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

}  // namespace

std::string delta_event(std::string_view text) {
  nlohmann::json chunk = {{"choices", {{{"index", 0}, {"delta", {{"content", text}}}, {"finish_reason", nullptr}}}}};
  return "data: " + chunk.dump() + "\n\n";
}

std::string finish_event(std::string_view reason) {
  nlohmann::json chunk = {{"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", reason}}}}};
  return "data: " + chunk.dump() + "\n\n";
}

StandInModel::StandInModel(bool tls) : tls_(tls) {
  if (tls) {
    SelfSigned identity;
    server_ = std::make_unique<httplib::SSLServer>(identity.cert, identity.key);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  server_->Post("/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the stand-in model cannot listen");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a server that has started its accept loop.
  auto deadline = std::chrono::steady_clock::now() + kLongest;
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
}

StandInModel::~StandInModel() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  thread_.join();
}

std::string StandInModel::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/v1";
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
  return changed_.wait_for(lock, bound, [this] { return client_left_; });
}

void StandInModel::handle(const httplib::Request& req, httplib::Response& res) {
  Script script;
  {
    std::lock_guard lock(mutex_);
    seen_ = {req.path, req.get_header_value("Authorization"), req.body};
    script = script_;
  }
  res.status = script.status;
  if (script.end == Script::End::finish && script.status != 200) {
    std::string body;
    for (const auto& w : script.writes) body += w;
    res.set_content(body, script.content_type.c_str());
    return;
  }
  res.set_chunked_content_provider(script.content_type.c_str(), [this, script](std::size_t, httplib::DataSink& sink) {
    for (const auto& piece : script.writes) {
      if (!sink.write(piece.data(), piece.size())) return false;
    }
    switch (script.end) {
      case Script::End::finish:
        sink.done();
        return true;
      case Script::End::cut:
        return false;
      case Script::End::stall: {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kLongest, [this] { return stopping_; });
        return false;
      }
      case Script::End::until_gone: {
        auto deadline = std::chrono::steady_clock::now() + kLongest;
        const auto& piece = script.writes.front();
        while (std::chrono::steady_clock::now() < deadline) {
          if (!sink.write(piece.data(), piece.size())) {
            std::lock_guard lock(mutex_);
            client_left_ = true;
            changed_.notify_all();
            return false;
          }
          std::this_thread::sleep_for(10ms);
        }
        return false;
      }
    }
    return false;
  });
}

}  // namespace corvane::ai::testing
