/*
 * Quotes audit wire names for SQL; sql_list_after_signing joins taken_after_signing into 'copy',
 * 'gap_check', 'addendum'.
 */
#include "store/actions.h"

namespace corvane::store {

std::string sql_literal(AuditAction action) {
  std::string literal(1, '\'');
  literal += wire_name(action);
  literal += '\'';
  return literal;
}

std::string sql_list_after_signing() {
  std::string list;
  for (const AuditAction action : taken_after_signing) list += (list.empty() ? "" : ", ") + sql_literal(action);
  return list;
}

}  // namespace corvane::store
