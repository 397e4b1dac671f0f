#pragma once
// Clients that walk patients through whole visits, noting each step a service acknowledged, and
// the check that a service still holds every such step exactly as it was acknowledged.
#include <atomic>
#include <string>
#include <vector>

#include "api_client.h"

namespace corvane::test {

enum Stage { patient_created, visit_created, generated, edited, signed_off };

struct Acknowledged {
  std::string name;
  long long patient = 0;
  long long visit = 0;
  std::string ai_draft;
  std::string doctor_draft;
  Stage stage = patient_created;
};

struct WriteLog {
  std::vector<Acknowledged> done;  // one entry per patient, at the last acknowledged step
  std::atomic<int> acks{0};        // acknowledged steps so far, for a watching thread
  std::string failure;             // the request that failed and its answer, if one did
};

// Registers patients named `prefix` and a number, each through a visit from its creation to its
// signature, 200 at most. Returns false as soon as a request fails, noting it, and true when all
// went through or `stop` was set.
bool write_visits(int port, const std::string& token, const std::string& prefix, WriteLog& log,
                  const std::atomic<bool>& stop);

// Checks through `api` that each patient, visit, draft, signature and audit entry is there as
// acknowledged.
void expect_acknowledged(Api& api, const std::vector<Acknowledged>& done);

}  // namespace corvane::test
