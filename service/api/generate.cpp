/*
 * Drafts a visit's record as an event stream. generate reads the body, finds the open visit and
 * the patient's latest other signed record before any streaming starts, so a bad request fails as
 * an ordinary reply, then hands a Generation to the stream job. run checks the notes and drafts
 * with the configured model or the paced demonstration drafter, forwarding text as it comes. It
 * then stores the draft and its audit row in one transaction before sending done. An exception
 * inside the job becomes a generic error event.
 */
#include <iostream>
#include <thread>

#include "api/api.h"
#include "domain/drafter.h"
#include "api/json_io.h"
#include "api/visit_change.h"
#include "support/stored_text.h"

namespace corvane::api {
namespace {

// Captured by value in the stream job, so the job does not depend on the request after generate
// returns.
struct Generation {
  store::Id visit_id = 0;
  store::Account account;
  std::string notes;
  std::vector<domain::Answer> answers;
  std::optional<std::string> current_draft;
  std::optional<std::string> previous_record;
};

// An absent or null answers field means no answers. Any other non-array value, or an item that is
// not an object, is refused with 400, and each item needs both question and answer as text.
std::vector<domain::Answer> read_answers(const nlohmann::json& body) {
  const auto field = body.find("answers");
  if (field == body.end() || field->is_null()) return {};
  if (!field->is_array()) throw ApiError(400, "欄位格式錯誤：answers");
  std::vector<domain::Answer> answers;
  for (const auto& item : *field) {
    if (!item.is_object()) throw ApiError(400, "欄位格式錯誤：answers");
    answers.push_back({required_text(item, "question"), required_text(item, "answer")});
  }
  return answers;
}

// Absent and null both give nullopt. A present value still goes through optional_text's checks.
std::optional<std::string> read_current_draft(const nlohmann::json& body) {
  const auto field = body.find("current_draft");
  if (field == body.end() || field->is_null()) return std::nullopt;
  return optional_text(body, "current_draft");
}

// The demonstration drafter, paced like someone writing, so the page shows it arriving. What it
// copies from an earlier record may predate today's rule on stored characters, so it is held to it.
std::optional<std::string> demo_draft(Service& service, const Generation& job, const EventSender& send) {
  const std::string draft =
      support::without_unstorable(domain::demo_draft(job.notes, job.answers, job.current_draft, job.previous_record));
  bool first = true;
  for (const auto& chunk : domain::split_chunks(draft, service.settings.demo_chunk_chars)) {
    // The pause comes between chunks, not before the first, so text shows at once; a zero pause
    // turns pacing off.
    if (!first && service.settings.demo_chunk_pause.count() > 0) {
      std::this_thread::sleep_for(service.settings.demo_chunk_pause);
    }
    first = false;
    // send is false once the client has gone, so drafting stops and nothing is stored.
    if (!send(StreamEvent::text, chunk)) return std::nullopt;
  }
  return draft;
}

std::optional<std::string> model_draft(Service& service, const Generation& job, const EventSender& send) {
  // Each text delta is forwarded as it arrives, and a reset event is sent when the model client
  // calls the second callback; both pass send's result back.
  const auto result = ai::draft_with_model(
      *service.model, job.notes, job.answers, job.current_draft, job.previous_record,
      [&](std::string_view text) { return send(StreamEvent::text, std::string(text)); },
      [&] { return send(StreamEvent::reset, nullptr); });
  if (!result.ok) {
    // An error result without a message still gives the doctor one.
    send(StreamEvent::error, result.error.empty() ? "AI 服務暫時無法使用，請稍後再試" : result.error);
    return std::nullopt;
  }
  return result.draft;
}

void run(Service& service, const Generation& job, const EventSender& send) {
  if (domain::notes_too_short(job.notes)) {
    send(StreamEvent::error, "看診重點太少，請至少輸入幾個關鍵字");
    return;
  }
  const auto draft = service.model ? model_draft(service, job, send) : demo_draft(service, job, send);
  // nullopt means the client left or an error event has gone out already, so nothing is stored.
  if (!draft) return;

  // Stored before the done event goes out: a draft the page holds is always one the service kept.
  auto db = service.db.acquire();
  store::Transaction transaction(*db);
  const support::UnixSeconds now = support::now_seconds();
  const auto version = store::store_draft(*db, job.visit_id, *draft, job.notes, "ai", job.account.doctor_id, now);
  // No version comes back for a locked visit. The visit was checked open only when the request
  // arrived, so it can be signed while the draft streams.
  if (!version) {
    send(StreamEvent::error, "這次看診已簽核鎖定，草稿沒有儲存");
    return;
  }
  store::record_audit(*db, job.account.doctor_id, job.visit_id, store::AuditAction::ai_draft, revision_label(*version),
                      now);
  transaction.commit();
  send(StreamEvent::done, *draft);
}

}  // namespace

std::optional<std::string> latest_signed_record(store::Connection& db, const store::VisitRow& visit) {
  // The first signed row other than this visit is taken, so the result follows the order
  // visits_of_patient returns.
  for (const store::VisitRow& row : store::visits_of_patient(db, visit.patient_id)) {
    if (row.status == "signed" && row.id != visit.id) return row.draft;
  }
  return std::nullopt;
}

Reply generate(Service& service, const ApiRequest& request) {
  const auto body = parse_object(request.body);
  Generation job{request.ids.at(0),  request.account,          required_text(body, "notes"),
                 read_answers(body), read_current_draft(body), std::nullopt};
  {
    auto db = service.db.acquire();
    job.previous_record = latest_signed_record(*db, find_visit(*db, request.account, job.visit_id, VisitNeeds::open));
  }
  Reply reply;
  // The job runs after generate returns: the Service is captured by reference and must outlive the
  // stream, while the Generation is moved in.
  reply.stream = [&service, job = std::move(job)](const EventSender& send) {
    try {
      run(service, job, send);
    } catch (const std::exception& error) {
      // The exception text goes only to the log; the doctor gets a generic message.
      std::cerr << std::string("generation failed: ") + error.what() + '\n';
      send(StreamEvent::error, "產生病歷時發生錯誤，請再試一次");
    }
  };
  return reply;
}

}  // namespace corvane::api
