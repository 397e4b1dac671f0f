#include "domain/simplified_chinese.h"

#include <opencc/Config.hpp>
#include <opencc/Conversion.hpp>
#include <opencc/ConversionChain.hpp>
#include <opencc/Converter.hpp>
#include <opencc/Dict.hpp>
#include <opencc/DictEntry.hpp>
#include <opencc/Exception.hpp>
#include <opencc/Lexicon.hpp>

#include <algorithm>
#include <exception>
#include <memory>
#include <unordered_set>

#include "domain/lexicon.h"
#include "support/utf8.h"

namespace corvane::domain {
namespace {

// s2tw converts character by character with the Taiwan variants, and no more. s2twp also swaps
// mainland words for Taiwan ones, and in clinical text it turns 局部 into 區域性 and 避免提重物
// into 避擴音重物.
constexpr const char* profile = "s2tw.json";

struct Converter {
  opencc::ConverterPtr converter;
  // Characters that have no traditional use of their own. Text without any is left alone, since the
  // conversion also rewrites good traditional text (家具 to 傢俱) and characters valid in both (里, 后).
  std::unordered_set<char32_t> simplified_only;
};

std::unique_ptr<Converter> load() {
  try {
    auto loaded = std::make_unique<Converter>();
    opencc::Config config;
    loaded->converter = config.NewFromFile(profile);
    // The first step of the profile maps simplified phrases and characters to their traditional forms.
    const auto lexicon = loaded->converter->GetConversionChain()->GetConversions().front()->GetDict()->GetLexicon();
    for (const auto& entry : *lexicon) {
      const std::u32string key = support::utf8::decode(entry->Key());
      const std::vector<std::string> values = entry->Values();
      if (key.size() == 1 && std::find(values.begin(), values.end(), entry->Key()) == values.end())
        loaded->simplified_only.insert(key.front());
    }
    return loaded;
  } catch (const std::exception&) { return nullptr; } catch (const opencc::Exception&) {
    return nullptr;
  }
}

// Loaded once; OpenCC converters are safe to share between threads.
const Converter* shared_converter() {
  static const std::unique_ptr<Converter> converter = load();
  return converter.get();
}

}  // namespace

std::string as_taiwan_traditional(std::string_view text) {
  const Converter* c = shared_converter();
  if (!c) return std::string(text);
  const std::u32string chars = support::utf8::decode(text);
  if (std::none_of(chars.begin(), chars.end(), [c](char32_t ch) { return c->simplified_only.contains(ch); }))
    return std::string(text);
  std::u32string converted;
  // OpenCC's own exceptions are not std::exceptions: a byte it cannot read (InvalidUTF8) would
  // otherwise escape every handler and end the service.
  try {
    converted = support::utf8::decode(c->converter->Convert(std::string(text)));
  } catch (const std::exception&) { return std::string(text); } catch (const opencc::Exception&) {
    return std::string(text);
  }
  // A variant the conversion chose is spelt as the record's lexicon spells it (溼 as 濕, 皰 as 疱).
  for (std::size_t i = 0; i < converted.size(); ++i)
    if (i >= chars.size() || converted[i] != chars[i])
      for (const auto& [from, to] : lexicon().variants)
        if (from.size() == 1 && from[0] == converted[i]) converted[i] = to[0];
  return support::utf8::encode(converted);
}

}  // namespace corvane::domain
