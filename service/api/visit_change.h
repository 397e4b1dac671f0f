#pragma once
// The one way a visit is changed: find it in the caller's clinic, refuse it when it is signed
// and the change needs it open, make the change, write its audit row, and read it back, all in
// one transaction.
#include <functional>
#include <string>
#include <string_view>

#include "api/api.h"

namespace corvane::api {

enum class VisitNeeds { open, locked, any };

// The visit in the doctor's clinic (404 otherwise); with VisitNeeds::open, 409 once signed; with
// VisitNeeds::locked, 409 until signed.
store::VisitRow find_visit(store::Connection& db, const store::Account& account, store::Id visit_id, VisitNeeds needs);

// Makes the change and returns the audit row's detail.
using VisitChange =
    std::function<std::string(store::Connection& db, const store::VisitRow& visit, support::UnixSeconds now)>;

// Runs one change and returns the visit as it stands after it.
store::VisitRow change_visit(Service& service, const store::Account& account, store::Id visit_id, VisitNeeds needs,
                             store::AuditAction action, const VisitChange& change);

}  // namespace corvane::api
