#include <malloc.h>

#include <csignal>
#include <iostream>

#include "cli/commands.h"
#include "demo/demo_seed.h"
#include "store/migrations.h"

namespace corvane::cli {

int run_serve(const ServeOptions& options) {
  std::optional<ai::ModelConfig> model;
  api::Settings settings;
  try {
    settings = api::settings_from_env();
    support::use_time_zone(settings.time_zone);
    model = ai::model_config_from_env();
  } catch (const std::exception& error) {
    std::cerr << "corvane-service: " << error.what() << std::endl;
    return 2;
  }
  // A client that hangs up mid-answer must cost one failed write, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Each request's page caches and search buffers are freed at its end; handing that memory back
  // to the system at once, as malloc does by default, made the next request fault it all in
  // again, and concurrent searches ran at a third of their speed.
  mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);

  store::ConnectionPool pool(options.db_path, settings.db_connections);
  try {
    auto db = pool.acquire();
    store::migrate(*db);
    if (options.demo)
      std::cout << "demo invitation code: " << demo::seed_demo(*db, support::now_seconds()) << std::endl;
  } catch (const std::exception& error) {
    std::cerr << "corvane-service: " << error.what() << std::endl;
    return 1;
  }
  std::cerr << (model ? "drafting with the model " + model->model : std::string("drafting with demonstration drafts"))
            << std::endl;

  // Counted in the database, so every process serving it refuses an address alike.
  api::SignInLimiter limiter(10, std::chrono::minutes(10), &pool);
  api::Service service{settings, model, pool, limiter};
  const int code = http::serve_http(service, options.listen);
  // Refusals still being counted get their access-log row now.
  try {
    api::log_refused_bursts(service, limiter.open_bursts());
  } catch (const std::exception& error) { std::cerr << "corvane-service: access log: " << error.what() << std::endl; }
  return code;
}

}  // namespace corvane::cli
