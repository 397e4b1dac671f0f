/*
 * Tests the two layers that read a streamed model reply: DataLineReader splits server-sent-event
 * bytes into data-line payloads, and parse_chat_chunk classifies each payload. The reader must
 * skip comment, event and id lines, accept LF and CRLF line ends and "data:" with or without a
 * space, and keep a partial line across feeds. The chunk test maps each payload shape to a Kind
 * plus the text, finish reason or error code it carries.
 */
#include <gtest/gtest.h>

#include "ai/event_stream.h"

namespace corvane::ai {
namespace {

TEST(DataLineReader, FindsEveryDataLineWhereverTheReadsSplit) {
  const std::string stream =
      ": keep-alive\n\n"
      "event: message\r\ndata: {\"a\":\"右膝\"}\r\n\r\n"
      "id: 7\ndata:{\"b\":2}\n\n"
      "data: [DONE]\n\n";
  const std::vector<std::string> expected = {R"({"a":"右膝"})", R"({"b":2})", "[DONE]"};
  // cut runs through stream.size() inclusive, so an empty first or second feed is also tried, each
  // time with a fresh reader.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    DataLineReader reader;
    std::vector<std::string> seen;
    auto collect = [&](std::string_view data) {
      seen.emplace_back(data);
      return true;
    };
    reader.feed(std::string_view(stream).substr(0, cut), collect);
    reader.feed(std::string_view(stream).substr(cut), collect);
    EXPECT_EQ(seen, expected);
  }
}

TEST(DataLineReader, StopsWhenTheHandlerDoes) {
  DataLineReader reader;
  int calls = 0;
  // ++calls < 1 is already false on the first call, so feed must return false and never deliver
  // "2".
  EXPECT_FALSE(reader.feed("data: 1\n\ndata: 2\n\n", [&](std::string_view) { return ++calls < 1; }));
  EXPECT_EQ(calls, 1);
}

TEST(ChatChunk, ReadsDeltasTheEndAndErrors) {
  using Kind = ChatChunk::Kind;
  struct Case {
    const char* data;
    Kind kind;
    const char* text;
    const char* finish;
    const char* error;
  };
  // Empty or null content counts as other, not text; an error object gives its type as the code,
  // while an error given as a bare string gives that string; unparseable data is other, not an
  // error.
  for (const auto& c : {
           Case{"[DONE]", Kind::done, "", "", ""},
           Case{R"({"choices":[{"delta":{"content":"【主訴】"},"finish_reason":null}]})", Kind::text, "【主訴】", "",
                ""},
           Case{R"({"choices":[{"delta":{"role":"assistant","content":""}}]})", Kind::other, "", "", ""},
           Case{R"({"choices":[{"delta":{"content":null}}]})", Kind::other, "", "", ""},
           Case{R"({"choices":[{"delta":{},"finish_reason":"length"}]})", Kind::other, "", "length", ""},
           Case{R"({"choices":[],"usage":{"total_tokens":9}})", Kind::other, "", "", ""},
           Case{R"({"error":{"message":"overloaded","type":"server_error"}})", Kind::error, "", "", "server_error"},
           Case{R"({"error":"boom"})", Kind::error, "", "", "boom"},
           Case{"not json", Kind::other, "", "", ""},
       }) {
    SCOPED_TRACE(c.data);
    auto chunk = parse_chat_chunk(c.data);
    EXPECT_EQ(chunk.kind, c.kind);
    EXPECT_EQ(chunk.text, c.text);
    EXPECT_EQ(chunk.finish_reason, c.finish);
    EXPECT_EQ(chunk.error_code, c.error);
  }
}

}  // namespace
}  // namespace corvane::ai
