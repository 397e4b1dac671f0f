/*
 * Tests draft_with_model end to end against a local StandInModel that plays a scripted reply for
 * each request. A Page records what the page would be shown through the text and reset callbacks
 * and can refuse text to act as a page that went away. The tests check the request body sent, that
 * deltas are relayed and cleaned, that each upstream failure ends with one upstream_error message
 * and no draft, that a non-streaming JSON answer is accepted, and that unreachable or untrusted
 * TLS endpoints fail before any text is shown.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "ai/model_client.h"
#include "ai/upstream_errors.h"
#include "stand_in_model.h"

namespace corvane::ai {
namespace {

using namespace std::chrono_literals;
using testing::delta_event;
using testing::done_event;
using testing::finish_event;
using testing::Script;
using testing::StandInModel;

// A distinctive key, so every failure case can check that no error message leaks it.
constexpr std::string_view test_key = "sk-test-7f3a9c";
constexpr std::string_view test_notes = "R knee pain 2w, 舌淡紅苔薄白, 脈弦";

// What the page would show: the text events since the last reset.
struct Page {
  std::string preview;
  std::vector<std::string> chunks;
  int resets = 0;
  int leave_after = -1;  // hang up after this many chunks

  // Text is recorded before the check, so with leave_after = 2 the first chunk returns true (1 <
  // 2) and the second is kept but returns false (2 < 2).
  std::function<bool(std::string_view)> on_text() {
    return [this](std::string_view text) {
      preview += text;
      chunks.emplace_back(text);
      return leave_after < 0 || static_cast<int>(chunks.size()) < leave_after;
    };
  }
  // A reset never makes the page leave; it only empties the preview and counts.
  std::function<bool()> on_reset() {
    return [this] {
      preview.clear();
      ++resets;
      return true;
    };
  }
};

class ModelClientTest : public ::testing::Test {
 protected:
  // Fresh drafts and revisions pass no previous record, the fifth argument of draft_with_model.
  DraftResult draft(Page& page, const std::vector<domain::Answer>& answers = {},
                    const std::optional<std::string>& current = std::nullopt) {
    return draft_with_model(config(), test_notes, answers, current, std::nullopt, page.on_text(), page.on_reset());
  }
  ModelConfig config() const { return {std::string(test_key), model.base_url(), "stand-in-1", 1s}; }

  // One server serves every case within a test; each answer_with replaces the script used for the
  // next request.
  StandInModel model;
};

TEST_F(ModelClientTest, RelaysEachDeltaAndSendsTheRequestTheEndpointExpects) {
  model.answer_with({.writes = {delta_event("【主訴】右膝"), delta_event("疼痛兩週。\n【舌診】"),
                                delta_event("舌淡紅，苔薄白。\n"), finish_event("stop"), done_event}});
  Page page;
  auto result = draft(page);

  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.draft, "【主訴】右膝疼痛兩週。\n【舌診】舌淡紅，苔薄白。");
  // Each delta reaches the page as its own chunk, while the draft drops the trailing newline of
  // the last one.
  EXPECT_EQ(page.chunks, (std::vector<std::string>{"【主訴】右膝", "疼痛兩週。\n【舌診】", "舌淡紅，苔薄白。\n"}));
  EXPECT_EQ(page.resets, 0);

  auto seen = model.last_request();
  // base_url ends in /v1, so the client adds only /chat/completions.
  EXPECT_EQ(seen.path, "/v1/chat/completions");
  EXPECT_EQ(seen.authorization, "Bearer " + std::string(test_key));
  auto body = nlohmann::json::parse(seen.body);
  EXPECT_EQ(body["model"], "stand-in-1");
  EXPECT_EQ(body["stream"], true);
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][1]["role"], "user");
  EXPECT_NE(body["messages"][1]["content"].get<std::string>().find(test_notes), std::string::npos);
}

TEST_F(ModelClientTest, RevisionSendsTheCurrentDraftAndTheAnswers) {
  model.answer_with({.writes = {delta_event("【主訴】右膝疼痛兩週。"), done_event}});
  Page page;
  // Answers are question and answer pairs; the fourth argument is the current draft being revised.
  auto result = draft(page, {{"主訴：持續多久？", "兩週"}}, "【主訴】右膝疼痛（未記載）。");
  ASSERT_TRUE(result.ok) << result.error;
  auto user = nlohmann::json::parse(model.last_request().body)["messages"][1]["content"].get<std::string>();
  EXPECT_NE(user.find("【主訴】右膝疼痛（未記載）。"), std::string::npos);
  EXPECT_NE(user.find("主訴：持續多久？"), std::string::npos);
  EXPECT_NE(user.find("兩週"), std::string::npos);
}

TEST_F(ModelClientTest, AFollowUpThatCarriesSectionsForwardSendsThePreviousRecord) {
  const std::string previous = "【舌診】舌紅，苔薄黃\n【脈診】脈弦細\n【處方】天麻鉤藤飲 4g，每日三次（TID），7天";
  model.answer_with({.writes = {delta_event("【現病史】複診，頭痛改善"), done_event}});
  Page page;
  // The previous signed record goes in the fifth argument, with no current draft.
  const auto result = draft_with_model(config(), "複診 頭痛改善 續前方 舌脈同前", {}, std::nullopt, previous,
                                       page.on_text(), page.on_reset());
  ASSERT_TRUE(result.ok) << result.error;
  const auto body = nlohmann::json::parse(model.last_request().body);
  const std::string system = body["messages"][0]["content"].get<std::string>();
  const std::string user = body["messages"][1]["content"].get<std::string>();
  EXPECT_NE(user.find(previous), std::string::npos) << user;
  EXPECT_NE(user.find("續前方 舌脈同前"), std::string::npos) << user;
  // The system text must name the carry-forward phrases the notes use.
  for (const char* phrase : {"「續前方」", "「舌脈同前」"}) EXPECT_NE(system.find(phrase), std::string::npos) << phrase;
}

TEST_F(ModelClientTest, PreambleAndFencesAreCleanedAndThePreviewMatchesTheDraft) {
  struct Case {
    const char* name;
    std::vector<std::string> deltas;
    bool reset;  // whether the text already shown had to be replaced
  };
  // 700 bytes of chatter is more than the relay holds back, so it reaches the page and must be
  // replaced, unlike the short preamble whose fence opens across two deltas.
  const std::string chatter(700, 'x');
  const std::vector<Case> cases = {
      {"short preamble and a fence, held back", {"以下是", "病歷：\n``", "`text\n【主訴】右膝痛", "。\n```\n"}, false},
      {"CR LF line ends", {"【主訴】右膝痛。\r", "\n【醫囑】熱敷。\r\n"}, false},
      {"preamble too long to hold back", {chatter + "\n", "【主訴】右膝痛。"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    for (const auto& d : c.deltas) script.writes.push_back(delta_event(d));
    script.writes.push_back(done_event);
    model.answer_with(script);
    Page page;
    auto result = draft(page);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.draft.starts_with("【主訴】右膝痛。")) << result.draft;
    // Only trailing spaces and newlines are ignored when comparing what was shown with the draft.
    EXPECT_EQ(page.preview.substr(0, page.preview.find_last_not_of(" \n") + 1), result.draft);
    EXPECT_EQ(page.resets > 0, c.reset);
  }
}

TEST_F(ModelClientTest, UpstreamFailuresEndWithAMessageForTheDoctor) {
  struct Case {
    const char* name;
    Script script;
    std::string error;
  };
  const std::string partial = delta_event("【主訴】右膝");
  // 401 and 403 map to bad_key whatever the body; 429 is split by the insufficient_quota code; 500
  // and 502 expect a message carrying the status number.
  const std::vector<Case> cases = {
      {"401",
       {.status = 401, .content_type = "application/json", .writes = {R"({"error":{"code":"invalid_api_key"}})"}},
       std::string(upstream_error::bad_key)},
      {"403",
       {.status = 403, .content_type = "application/json", .writes = {"{}"}},
       std::string(upstream_error::bad_key)},
      {"429",
       {.status = 429, .content_type = "application/json", .writes = {R"({"error":{"type":"requests"}})"}},
       std::string(upstream_error::busy)},
      {"429 quota",
       {.status = 429, .content_type = "application/json", .writes = {R"({"error":{"code":"insufficient_quota"}})"}},
       std::string(upstream_error::quota)},
      {"500", {.status = 500, .content_type = "text/plain", .writes = {"oops"}}, "AI 服務暫時無法使用（500）"},
      {"502", {.status = 502, .content_type = "text/html", .writes = {"<html>"}}, "AI 服務暫時無法使用（502）"},
      {"cut mid-stream", {.writes = {partial}, .end = Script::End::cut}, std::string(upstream_error::interrupted)},
      {"closed before DONE", {.writes = {partial}}, std::string(upstream_error::interrupted)},
      {"stalled", {.writes = {partial}, .end = Script::End::stall}, std::string(upstream_error::timed_out)},
      {"error object in the stream",
       {.writes = {partial, R"(data: {"error":{"message":"overloaded"}})"
                            "\n\n"}},
       std::string(upstream_error::failed)},
      {"error object as a whole answer",
       {.content_type = "application/json", .writes = {R"({"error":{"message":"bad model"}})"}},
       std::string(upstream_error::failed)},
      {"empty output", {.writes = {delta_event("\n  \n"), done_event}}, std::string(upstream_error::empty)},
      {"cut off at the length limit",
       {.writes = {partial, finish_event("length"), done_event}},
       std::string(upstream_error::too_long)},
      {"no record at all",
       {.writes = {delta_event("抱歉，我無法協助。"), done_event}},
       std::string(upstream_error::not_a_record)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model.answer_with(c.script);
    Page page;
    auto result = draft(page);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
    // Text already relayed before a failure is never returned as a draft.
    EXPECT_TRUE(result.draft.empty());
    EXPECT_EQ(result.error.find(test_key), std::string::npos);
  }
}

TEST_F(ModelClientTest, AWholeJsonAnswerIsAcceptedFromServersThatDoNotStream) {
  model.answer_with({.content_type = "application/json",
                     .writes = {R"({"choices":[{"message":{"content":"【主訴】右膝痛。"},"finish_reason":"stop"}]})"}});
  Page page;
  auto result = draft(page);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.draft, "【主訴】右膝痛。");
  EXPECT_EQ(page.preview, "【主訴】右膝痛。");
}

TEST_F(ModelClientTest, APageThatGoesAwayCancelsTheUpstreamRequest) {
  model.answer_with({.writes = {delta_event("【主訴】右膝痛。\n")}, .end = Script::End::until_gone});
  Page page;
  page.leave_after = 2;
  auto result = draft(page);
  EXPECT_FALSE(result.ok);
  // After the page refuses the second chunk no further text is relayed.
  EXPECT_EQ(page.chunks.size(), 2u);
  EXPECT_TRUE(model.saw_client_leave(10s));
}

TEST(ModelClientConnection, UnreachableAndUntrustedEndpointsFail) {
  std::string closed_url;
  {
    StandInModel gone;
    closed_url = gone.base_url();
  }
  // A TLS server whose self-signed certificate is not in the trust store must end as insecure.
  StandInModel untrusted(true);
  struct Case {
    std::string url;
    std::string_view error;
  };
  for (const auto& c :
       {Case{closed_url, upstream_error::unreachable}, Case{untrusted.base_url(), upstream_error::insecure}}) {
    SCOPED_TRACE(c.url);
    Page page;
    auto result = draft_with_model({std::string(test_key), c.url, "stand-in-1", 1s}, test_notes, {}, std::nullopt,
                                   std::nullopt, page.on_text(), page.on_reset());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
    // Connection failures end before any text reaches the page.
    EXPECT_TRUE(page.chunks.empty());
  }
}

// The system's trust store is read from SSL_CERT_FILE when it is set: here, one certificate.
TEST(ModelClientConnection, ATrustedCertificateServesOnlyTheHostItNames) {
  struct Case {
    std::string certified_host;
    bool ok;
  };
  // The process id in the file name keeps parallel test processes from writing over each other's
  // store.
  const auto store = std::filesystem::temp_directory_path() / ("corvane-trust-" + std::to_string(::getpid()) + ".pem");
  for (const auto& c : {Case{"127.0.0.1", true}, Case{"127.0.0.2", false}, Case{"model.example", false}}) {
    SCOPED_TRACE(c.certified_host);
    StandInModel model(true, c.certified_host);
    model.answer_with({.writes = {delta_event("【主訴】右膝痛。"), done_event}});
    // The temporary stream is flushed and closed at the end of this statement, before the client
    // reads the file.
    std::ofstream(store) << model.certificate_pem();
    ::setenv("SSL_CERT_FILE", store.c_str(), 1);
    Page page;
    auto result = draft_with_model({std::string(test_key), model.base_url(), "stand-in-1", 1s}, test_notes, {},
                                   std::nullopt, std::nullopt, page.on_text(), page.on_reset());
    ::unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(result.ok, c.ok) << result.error;
    // Success leaves the error empty; every failure here is the insecure message.
    EXPECT_EQ(result.error, c.ok ? "" : upstream_error::insecure);
  }
  // Removed once after the loop, since each case rewrites the same file.
  std::filesystem::remove(store);
}

}  // namespace
}  // namespace corvane::ai
