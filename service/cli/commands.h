#pragma once
#include "cli/cli.h"

namespace corvane::cli {

// Each returns the process exit code; failures are reported on stderr.
int run_serve(const ServeOptions& options);
int run_invite(const InviteOptions& options);
int run_revoke(const RevokeOptions& options);
int run_verify(const VerifyOptions& options);
int run_backup(const BackupOptions& options);

}  // namespace corvane::cli
