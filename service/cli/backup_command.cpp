/*
 * Runs the backup command: it copies the database, prints the page count, and turns any exception
 * into a stderr message and exit status 1.
 */
#include <iostream>

#include "cli/commands.h"
#include "store/backup.h"

namespace corvane::cli {

int run_backup(const BackupOptions& options) {
  try {
    const int pages = store::back_up_database(options.db_path, options.to);
    std::cout << "backed up " << options.db_path << " to " << options.to << " (" << pages << " pages)" << std::endl;
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "corvane-service: " << error.what() << std::endl;
    return 1;
  }
}

}  // namespace corvane::cli
