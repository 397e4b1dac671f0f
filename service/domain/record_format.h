#pragma once
// The record's format, written once: its sections (data/sections.tsv: names, other headings,
// order, when written, required items, the treatment that brings them), and its marks
// (data/record_format.tsv, made the constants of record_marks.h by the build): the heading that
// opens a section, 【name】, and the marker missing_mark, （未記載）, where a required item is missing.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/record_marks.h"

namespace corvane::domain {

// When a draft, the drafter's or the model's, writes a section.
enum class Written {
  always,      // every draft, as the missing marker when the notes say nothing
  treatment,   // only when the visit has the section's treatment
  by_default,  // with its treatment, and as the missing marker when the visit shows no treatment at all
  given,       // only when the notes give it
  never        // a heading only records written by hand use
};

struct SectionName {
  std::string name;
  std::vector<std::string> aliases;
  Written written = Written::never;
  std::string treatment;    // Treatment and Default: what the visit has, as the prompt says it (針灸)
  std::string required;     // the items it must give, as the prompt states them; empty for none
  bool this_visit = false;  // this visit's own account (主訴): never taken from an earlier record
};

// In record order; read on first use, throwing std::logic_error when the table is malformed.
const std::vector<SectionName>& record_sections();

// Position of a section in record order, or -1 for a name the table does not know.
int section_order(std::string_view name);

// True for a section telling this visit's own account (主訴), never taken from an earlier record.
bool of_this_visit(std::string_view name);

// The section name for a heading, resolving aliases (用藥 → 處方); unknown names unchanged.
std::string canonical_section(std::string_view heading);

// The line start that opens the named section: 【name】.
std::string heading(std::string_view name);

// The heading name and the rest of the line, when the line opens a section. The name is the
// shortest run of at least one character before the closing mark; a line holding a carriage
// return or a line or paragraph separator is never a heading (the page renders it as plain text).
std::optional<std::pair<std::string, std::string>> split_heading(std::string_view line);

}  // namespace corvane::domain
