#pragma once
// The demonstration clinic's contents: plain data, read by the seeder.
#include <span>
#include <string_view>

namespace corvane::demo {

constexpr std::string_view clinic_name = "示範中醫診所";
constexpr std::string_view doctor_name = "林志明";

struct Patient {
  std::string_view name;
  std::string_view sex;
  std::string_view birth_date;
  int registered_days_ago;
};

struct Visit {
  int patient;  // index into patients()
  int days_ago;
  std::string_view notes;
  std::string_view record;  // the signed text
  // Sections the first AI draft left as missing and the doctor then filled in.
  std::span<const std::string_view> ai_missing;
};

std::span<const Patient> patients();
std::span<const Visit> visits();

}  // namespace corvane::demo
