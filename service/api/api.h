#pragma once
// The service's endpoints as plain functions: a request in, a reply out. They know nothing of
// HTTP framing; the server adapts them (and the event stream) to the wire.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/model_client.h"
#include "api/api_error.h"
#include "store/connection_pool.h"
#include "api/settings.h"
#include "api/sign_in_limiter.h"
#include "api/wire.h"
#include "store/store.h"

namespace corvane::api {

struct Service {
  Settings settings;
  std::optional<ai::ModelConfig> model;  // none: demonstration drafts
  store::ConnectionPool& db;
  SignInLimiter& limiter;
};

struct ApiRequest {
  std::string method;
  std::string path;
  std::string address;  // the client's address
  std::string body;
  std::vector<store::Id> ids;  // numbers taken from the path, in order
  std::string query;           // the "q" parameter
  std::string authorization;   // the Authorization header as sent
  store::Account account;      // the signed-in doctor, on routes that need one
};

// Writes one event of the stream; false once the client has gone.
using EventSender = std::function<bool(StreamEvent event, const nlohmann::json& data)>;
using StreamJob = std::function<void(const EventSender& send)>;

struct Reply {
  int status = 200;
  nlohmann::json body;
  StreamJob stream;  // set: the answer is an event stream
};

using Handler = Reply (*)(Service&, const ApiRequest&);

Reply login(Service&, const ApiRequest&);
Reply logout(Service&, const ApiRequest&);
Reply health(Service&, const ApiRequest&);
Reply me(Service&, const ApiRequest&);
Reply search_patients(Service&, const ApiRequest&);
Reply create_patient(Service&, const ApiRequest&);
Reply edit_patient(Service&, const ApiRequest&);
Reply list_visits(Service&, const ApiRequest&);
Reply unsigned_visits(Service&, const ApiRequest&);
Reply create_visit(Service&, const ApiRequest&);
Reply save_visit(Service&, const ApiRequest&);
Reply generate(Service&, const ApiRequest&);
Reply check_visit(Service&, const ApiRequest&);
Reply sign(Service&, const ApiRequest&);
Reply copied(Service&, const ApiRequest&);
Reply add_addendum(Service&, const ApiRequest&);
Reply history(Service&, const ApiRequest&);

// The audit detail naming a stored revision: "v3".
std::string revision_label(std::int64_t version);

// The text of the patient's latest signed visit other than this one, which a follow-up's notes
// may refer to (續前方) and its answers may reuse; none on a first visit.
std::optional<std::string> latest_signed_record(store::Connection& db, const store::VisitRow& visit);

// Notes a read of a patient's records in the access log.
void log_read(store::Connection& db, const ApiRequest& request, store::AccessAction what);

// Puts each burst of refused sign-ins in the access log as one row with its count.
void log_refused_bursts(Service& service, const std::vector<RefusedBurst>& bursts);

// Resolves a bearer token to its doctor; nullopt for a missing, unknown, expired or revoked one.
std::optional<store::Account> authenticate(Service& service, std::string_view authorization);

}  // namespace corvane::api
