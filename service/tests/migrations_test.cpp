// The schema's history on each engine: a database as a service of any older schema left it upgrades
// to the schema a new database gets, so no step is taken twice or left out.
#include <gtest/gtest.h>

#include "service_process.h"
#include "store/guards.h"
#include "store/migrations.h"
#include "test_database.h"

namespace corvane::test {
namespace {

// Every table, column, index, constraint, trigger and function, one per line in a fixed order.
std::string schema_of(store::Connection& db) {
  const std::string query =
      testing_postgres()
          ? "SELECT string_agg(item, E'\\n' ORDER BY item) AS schema FROM ("
            "SELECT format('column %s.%s %s %s %s', table_name, column_name, data_type, is_nullable, "
            "coalesce(column_default, '')) AS item FROM information_schema.columns WHERE table_schema = 'public' "
            "UNION ALL SELECT 'index ' || indexdef FROM pg_indexes WHERE schemaname = 'public' "
            "UNION ALL SELECT 'constraint ' || conrelid::regclass || ' ' || pg_get_constraintdef(oid) "
            "FROM pg_constraint WHERE connamespace = 'public'::regnamespace "
            "UNION ALL SELECT 'trigger ' || pg_get_triggerdef(oid) || ' ' || tgenabled::text FROM pg_trigger "
            "WHERE NOT tgisinternal "
            "UNION ALL SELECT 'function ' || pg_get_functiondef(oid) FROM pg_proc "
            "WHERE pronamespace = 'public'::regnamespace AND prokind = 'f' "
            "UNION ALL SELECT 'extension ' || extname FROM pg_extension) AS items"
          : "SELECT group_concat(type || ' ' || name || ' ' || coalesce(sql, ''), char(10)) AS schema "
            "FROM (SELECT * FROM sqlite_master ORDER BY type, name)";
  store::Statement rows(db, query);
  rows.step();
  return rows.text("schema");
}

TEST(Migrations, EveryOlderSchemaUpgradesToTheSchemaOfANewDatabase) {
  TempDir dir;
  const auto fresh = store::open_database(database_for(dir.path() / "new.db"));
  store::migrate(*fresh);
  const int latest = store::schema_version(*fresh).latest;
  ASSERT_EQ(store::schema_version(*fresh).taken, latest);
  const std::string expected = schema_of(*fresh);
  ASSERT_NE(expected.find("signed_visits_take_no_history"), std::string::npos);

  for (int taken = 0; taken < latest; ++taken) {
    SCOPED_TRACE("from schema " + std::to_string(taken));
    const auto old = store::open_database(database_for(dir.path() / ("at" + std::to_string(taken) + ".db")));
    store::migrate_to(*old, taken);
    ASSERT_EQ(store::schema_version(*old).taken, taken);
    store::migrate(*old);
    EXPECT_EQ(store::schema_version(*old).taken, latest);
    EXPECT_EQ(schema_of(*old), expected);
    EXPECT_EQ(store::guard_problems(*old), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace corvane::test
