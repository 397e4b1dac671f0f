#pragma once
// What the audit log and the access log record rows for, each with its wire name: the text stored
// in the row's action (audit) or what (access log) column and sent on to the page as it is. Rows
// already written keep these names, so a name never changes. A switch names each enumerator, so
// the compiler warns of a new action without a name.
#include <array>
#include <string>
#include <string_view>

namespace corvane::store {

enum class AuditAction {
  login,
  logout,
  revoke,
  create_patient,
  edit_patient,  // a patient's name, sex or birth date corrected; the detail names each old and new value
  create_visit,
  ai_draft,
  doctor_edit,
  gap_check,
  sign,
  copy,
  addendum,  // a correction or addition to a signed visit, kept beside its signed text
  baseline,  // a record's state kept by an upgrade, for a row written before states were kept
};

constexpr std::string_view wire_name(AuditAction action) {
  switch (action) {
    case AuditAction::login:
      return "login";
    case AuditAction::logout:
      return "logout";
    case AuditAction::revoke:
      return "revoke";
    case AuditAction::create_patient:
      return "create_patient";
    case AuditAction::edit_patient:
      return "edit_patient";
    case AuditAction::create_visit:
      return "create_visit";
    case AuditAction::ai_draft:
      return "ai_draft";
    case AuditAction::doctor_edit:
      return "doctor_edit";
    case AuditAction::gap_check:
      return "gap_check";
    case AuditAction::sign:
      return "sign";
    case AuditAction::copy:
      return "copy";
    case AuditAction::addendum:
      return "addendum";
    case AuditAction::baseline:
      return "baseline";
  }
  return {};
}

// What a signed visit's history still takes besides its one sign row: the schema refuses the rest.
inline constexpr std::array<AuditAction, 3> taken_after_signing = {AuditAction::copy, AuditAction::gap_check,
                                                                   AuditAction::addendum};

enum class AccessAction {
  patient_search,
  patient_create,
  patient_edit,
  visit_list,
  history,
  refused,
};

constexpr std::string_view wire_name(AccessAction action) {
  switch (action) {
    case AccessAction::patient_search:
      return "patient_search";
    case AccessAction::patient_create:
      return "patient_create";
    case AccessAction::patient_edit:
      return "patient_edit";
    case AccessAction::visit_list:
      return "visit_list";
    case AccessAction::history:
      return "history";
    case AccessAction::refused:
      return "refused";
  }
  return {};
}

// An action's wire name as an SQL string literal, and taken_after_signing as an SQL list
// ('copy', 'gap_check', ...), for the schema's triggers.
std::string sql_literal(AuditAction action);
std::string sql_list_after_signing();

}  // namespace corvane::store
