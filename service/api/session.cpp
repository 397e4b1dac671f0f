/*
 * Handles the sign-in, sign-out, health and current-user requests, and turns a bearer token into
 * an account. login passes each attempt through the service's SignInLimiter before it looks up the
 * invitation code. It stores only the SHA-256 hex of the new token, and writes the token row and
 * its audit row in one transaction. Refused bursts whose window has closed are written to the
 * access log at the start of the next login. authenticate and logout both read the Authorization
 * header with bearer_token and look tokens up by their hash.
 */
#include <cctype>
#include <iostream>

#include "api/api.h"
#include "api/json_io.h"
#include "support/secrets.h"

namespace corvane::api {
namespace {

// The token of an "Authorization: Bearer TOKEN" header; the scheme in any case.
std::optional<std::string_view> bearer_token(std::string_view authorization) {
  // Lower case with its trailing space, compared against each header byte folded to lower case, so
  // "Bearer x" and "BEARER x" both match.
  constexpr std::string_view scheme = "bearer ";
  // "<=" requires at least one byte after the scheme: "Bearer " alone gives nullopt, and "bearer
  // abc" (10 > 7) gives "abc", a view into the caller's header.
  if (authorization.size() <= scheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    if (std::tolower(static_cast<unsigned char>(authorization[i])) != scheme[i]) return std::nullopt;
  }
  return authorization.substr(scheme.size());
}

}  // namespace

Reply login(Service& service, const ApiRequest& request) {
  const auto now = SignInLimiter::Clock::now();
  // Bursts closed by now are logged before this attempt is judged, one access row each.
  log_refused_bursts(service, service.limiter.closed_bursts(now));
  // Counted before the code is looked at: however many attempts arrive at once, at most the limit
  // of them are checked.
  if (!service.limiter.admit(request.address, now)) {
    // The steady clock times the burst's window; the wall-clock seconds become the burst's
    // first_at in the log row.
    service.limiter.record_refusal(request.address, now, support::now_seconds());
    // duration_cast truncates, so a 90-second window is reported as 1 minute.
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(service.limiter.window()).count();
    throw ApiError(429, "登入失敗次數過多，請等 " + std::to_string(minutes) + " 分鐘後再試");
  }
  const auto body = parse_object(request.body);
  // A code that does not canonicalize becomes nullopt and is refused with the same 401 as an
  // unknown code, and its attempt stays counted.
  const auto code = support::canonical_invite_code(required_text(body, "invite_code"));

  std::optional<store::Account> account;
  {
    // Given back before the attempt is taken back, which takes a connection of its own.
    auto db = service.db.acquire();
    account = code ? store::account_by_invite(*db, support::sha256_hex(*code)) : std::nullopt;
  }
  if (!account) {
    // A failed attempt is not taken back, so it keeps using up the address's limit.
    std::cerr << support::local_date_time(support::now_seconds()) + " failed sign-in from " + request.address + '\n';
    throw ApiError(401, "邀請碼無效，請確認後再輸入");
  }
  // Only a successful sign-in gives its attempt back, so only failures count toward the limit.
  service.limiter.take_back(request.address, now);

  const std::string token = support::new_token();
  const support::UnixSeconds at = support::now_seconds();
  auto db = service.db.acquire();
  store::Transaction transaction(*db);
  // Only the hash is stored; the plain token leaves the service once, in this reply. Expiry is
  // token_days later, e.g. 30 days gives at + 2,592,000 seconds.
  store::insert_token(*db, account->doctor_id, support::sha256_hex(token), at,
                      at + service.settings.token_days * 86400LL);
  store::record_audit(*db, account->doctor_id, std::nullopt, store::AuditAction::login, "", at);
  transaction.commit();
  // "mock" is true when the service has no model, which the page shows as the demo badge.
  return Reply{200, {{"token", token}, {"user", user_json(*account)}, {"mock", !service.model}}, {}};
}

Reply logout(Service& service, const ApiRequest& request) {
  const auto token = bearer_token(request.authorization).value();
  auto db = service.db.acquire();
  const support::UnixSeconds now = support::now_seconds();
  store::Transaction transaction(*db);
  // An audit row is written only when revoke_token reports it revoked a token, so a repeated
  // logout writes none and still gets 204.
  if (store::revoke_token(*db, support::sha256_hex(token), now)) {
    store::record_audit(*db, request.account.doctor_id, std::nullopt, store::AuditAction::logout, "", now);
  }
  transaction.commit();
  return Reply{204, nullptr, {}};
}

Reply health(Service& service, const ApiRequest&) {
  const nlohmann::json version = CORVANE_VERSION;
  try {
    auto db = service.db.acquire();
    store::check_store(*db);
  } catch (const std::exception& error) {
    std::cerr << std::string("health check: ") + error.what() + '\n';
    nlohmann::json body = error_object("資料庫目前無法使用");
    body["status"] = "unavailable";
    body["version"] = version;
    return Reply{503, std::move(body), {}};
  }
  return Reply{200, {{"status", "ok"}, {"version", version}}, {}};
}

Reply me(Service& service, const ApiRequest& request) {
  return Reply{200, {{"user", user_json(request.account)}, {"mock", !service.model}}, {}};
}

// Each burst becomes one access row under POST /api/login with status 429, stamped with its first
// refusal and carrying its count, e.g. "7 sign-ins".
void log_refused_bursts(Service& service, const std::vector<RefusedBurst>& bursts) {
  if (bursts.empty()) return;
  auto db = service.db.acquire();
  for (const auto& burst : bursts) {
    store::record_access(
        *db, store::AccessEntry{burst.first_at, std::nullopt, std::nullopt, burst.address, "POST", "/api/login", 429,
                                store::AccessAction::refused, std::to_string(burst.count) + " sign-ins"});
  }
}

// nullopt when the header has no bearer token; otherwise the account is looked up by the token's
// hash as of the current wall-clock second.
std::optional<store::Account> authenticate(Service& service, std::string_view authorization) {
  const auto token = bearer_token(authorization);
  if (!token) return std::nullopt;
  auto db = service.db.acquire();
  return store::account_by_token(*db, support::sha256_hex(*token), support::now_seconds());
}

}  // namespace corvane::api
