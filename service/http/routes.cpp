/*
 * Maps each request to a handler in a fixed route table, checks the sign-in token when the route
 * needs one, and turns the handler's reply or any exception into an Outcome holding a status with
 * JSON or a stream. run_route serves requests that reached routing, and refuse_request answers
 * those refused earlier; both pass the final status to log_refusal once per request, which records
 * client-error refusals on /api/ paths in the access log.
 */
#include "http/routes.h"

#include <charconv>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "api/json_io.h"

namespace corvane::http {
namespace {

struct Route {
  std::string_view method;
  std::string_view pattern;  // "{id}" stands for a number
  bool signed_in;
  api::Handler handler;
};

// The first route whose method and pattern both match wins, so order decides between overlapping
// patterns.
constexpr Route routes[] = {
    {"GET", "/api/health", false, api::health},
    {"POST", "/api/login", false, api::login},
    {"POST", "/api/logout", true, api::logout},
    {"GET", "/api/me", true, api::me},
    {"GET", "/api/patients", true, api::search_patients},
    {"POST", "/api/patients", true, api::create_patient},
    {"PUT", "/api/patients/{id}", true, api::edit_patient},
    {"GET", "/api/patients/{id}/visits", true, api::list_visits},
    {"GET", "/api/visits/unsigned", true, api::unsigned_visits},
    {"POST", "/api/visits", true, api::create_visit},
    {"PUT", "/api/visits/{id}", true, api::save_visit},
    {"POST", "/api/visits/{id}/generate", true, api::generate},
    {"POST", "/api/visits/{id}/check", true, api::check_visit},
    {"POST", "/api/visits/{id}/sign", true, api::sign},
    {"POST", "/api/visits/{id}/copied", true, api::copied},
    {"POST", "/api/visits/{id}/addenda", true, api::add_addendum},
    {"GET", "/api/visits/{id}/history", true, api::history},
};

// The path's numbers when it has the pattern's shape; a number too large for an id is no item.
std::optional<std::vector<store::Id>> match(std::string_view pattern, std::string_view path) {
  // Traced: pattern "/api/visits/{id}/sign" against "/api/visits/42/sign" gives [42];
  // "/api/visits/x/sign" has no digits and fails.
  std::vector<store::Id> ids;
  constexpr std::string_view id_mark = "{id}";
  while (!pattern.empty()) {
    const auto mark = pattern.find(id_mark);
    const auto literal = pattern.substr(0, mark);
    if (path.substr(0, literal.size()) != literal) return std::nullopt;
    path.remove_prefix(literal.size());
    // Once no mark is left the loop stops, and the test after it requires the path to be used up,
    // so "/api/me/x" is no match for "/api/me".
    if (mark == std::string_view::npos) break;
    pattern.remove_prefix(mark + id_mark.size());
    std::size_t digits = 0;
    while (digits < path.size() && path[digits] >= '0' && path[digits] <= '9') ++digits;
    if (digits == 0) return std::nullopt;
    store::Id id = 0;
    const auto [end, error] = std::from_chars(path.data(), path.data() + digits, id);
    // A number too large for an id throws 404 out of the whole lookup, so no later route is tried
    // for that path.
    if (error != std::errc() || end != path.data() + digits) throw api::ApiError(404, message_for_status(404));
    ids.push_back(id);
    path.remove_prefix(digits);
  }
  if (!path.empty()) return std::nullopt;
  return ids;
}

// HEAD asks what GET would answer.
const Route* find_route(std::string_view method, std::string_view path, std::vector<store::Id>& ids) {
  // Only the lookup treats HEAD as GET; the request keeps its method.
  const std::string_view asked = method == "HEAD" ? "GET" : method;
  for (const Route& route : routes) {
    if (route.method != asked) continue;
    if (auto found = match(route.pattern, path)) {
      ids = std::move(*found);
      return &route;
    }
  }
  return nullptr;
}

// Refused requests go to the access log with who (when the token says), where from and what.
void log_refusal(api::Service& service, const RequestFacts& request, int status) {
  // Refused sign-ins are logged by the burst, not one row each.
  if (status < 400 || status >= 500 || status == 429 || request.path.rfind("/api/", 0) != 0) return;
  // The try keeps a failing token check, a busy pool or a store error from changing the answer;
  // such a failure only reaches stderr.
  try {
    std::optional<store::Id> doctor;
    std::optional<store::Id> clinic;
    // The token is checked even on open routes, so the entry names the account when the token is
    // valid; otherwise both ids stay empty.
    if (auto account = api::authenticate(service, request.authorization)) {
      doctor = account->doctor_id;
      clinic = account->clinic_id;
    }
    auto db = service.db.acquire();
    store::record_access(*db, store::AccessEntry{support::now_seconds(), doctor, clinic, request.address,
                                                 request.method, request.path, status, store::AccessAction::refused});
  } catch (const std::exception& error) { std::cerr << std::string("access log: ") + error.what() + '\n'; }
}

Outcome answer_route(api::Service& service, const RequestFacts& request, std::string body) {
  try {
    std::vector<store::Id> ids;
    const Route* route = find_route(request.method, request.path, ids);
    // A path known only under another method is also 404.
    if (!route) return {error_answer(404), {}};
    api::ApiRequest api_request{request.method, request.path, request.address,       std::move(body),
                                std::move(ids), request.q,    request.authorization, {}};
    if (route->signed_in) {
      auto account = api::authenticate(service, request.authorization);
      // Raised as ApiError so the catch below shapes the 401 answer like any other.
      if (!account) throw api::ApiError(401, "登入已失效，請重新登入");
      api_request.account = std::move(*account);
    }
    api::Reply reply = route->handler(service, api_request);
    // A streaming reply is 200 with no JSON; the caller writes the stream.
    if (reply.stream) return {{200, {}}, std::move(reply.stream)};
    if (reply.status == 204) return {{204, {}}, {}};
    return {{reply.status, api::to_wire(reply.body)}, {}};
  } catch (const api::ApiError& error) {
    return {error_answer(error.status, error.what()), {}};
  } catch (const store::PoolBusy& busy) {
    std::cerr << std::string("request refused: ") + busy.what() + '\n';
    return {error_answer(503), {}};
  } catch (const std::exception& error) {
    std::cerr << std::string("request failed: ") + error.what() + '\n';
  } catch (...) { std::cerr << "request failed\n"; }
  // Any other exception becomes 500 with the generic wording; its message goes only to stderr.
  return {error_answer(500), {}};
}

}  // namespace

Outcome run_route(api::Service& service, const RequestFacts& request, std::string body) {
  Outcome outcome = answer_route(service, request, std::move(body));
  // Logged after the answer is built, so the entry carries the final status.
  log_refusal(service, request, outcome.answer.status);
  return outcome;
}

Outcome refuse_request(api::Service& service, const RequestFacts& request, int status) {
  log_refusal(service, request, status);
  return {error_answer(status), {}};
}

}  // namespace corvane::http
