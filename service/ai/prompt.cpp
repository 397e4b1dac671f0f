#include "ai/prompt.h"

#include "ai/prompt_text.h"

namespace corvane::ai {
namespace {

std::string format_answers(const std::vector<domain::Answer>& answers) {
  std::string out;
  for (const auto& a : answers) {
    if (a.answer.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    out += "問：" + a.question + "\n答：" + a.answer + "\n";
  }
  if (out.empty()) return "（無）";
  out.pop_back();
  return out;
}

}  // namespace

std::string fill_template(std::string_view text, const std::vector<std::pair<std::string_view, std::string_view>>& values) {
  std::string out;
  while (!text.empty()) {
    auto open = text.find("{{");
    out += text.substr(0, open);
    if (open == std::string_view::npos) break;
    text.remove_prefix(open);
    auto close = text.find("}}");
    auto name = close == std::string_view::npos ? std::string_view{} : text.substr(2, close - 2);
    const std::string_view* value = nullptr;
    for (const auto& [key, v] : values) {
      if (key == name) value = &v;
    }
    if (value) {
      out += *value;
      text.remove_prefix(close + 2);
    } else {
      out += "{{";
      text.remove_prefix(2);
    }
  }
  return out;
}

Prompt build_prompt(std::string_view notes, const std::vector<domain::Answer>& answers,
                    const std::optional<std::string>& current_draft) {
  auto answer_text = format_answers(answers);
  bool revising = !answers.empty() && current_draft && !current_draft->empty();
  auto user = revising ? fill_template(prompt_text::revise, {{"notes", notes},
                                                              {"current_draft", *current_draft},
                                                              {"answers", answer_text}})
                       : fill_template(prompt_text::draft, {{"notes", notes}, {"answers", answer_text}});
  return {std::string(prompt_text::system), std::move(user)};
}

}  // namespace corvane::ai
