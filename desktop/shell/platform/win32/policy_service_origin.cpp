// Windows keeps the machine's service origin as group policy: the value ServiceOrigin under
// Software\Policies\Corvane, which only an administrator (HKLM) or the user's own policy (HKCU)
// writes; the page has no way to it. The machine's value wins over the user's.
#include <windows.h>

#include "platform/shell_platform.h"
#include "text.h"

namespace corvane::shell::platform {
namespace {

constexpr wchar_t policy_key[] = L"Software\\Policies\\Corvane";
constexpr wchar_t policy_value[] = L"ServiceOrigin";

std::optional<std::wstring> read_string(HKEY root) {
  DWORD bytes = 0;
  if (RegGetValueW(root, policy_key, policy_value, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, policy_key, policy_value, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

}  // namespace

std::optional<ServiceOriginSetting> service_origin_setting() {
  for (const auto& [root, name] :
       {std::pair{HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"}, std::pair{HKEY_CURRENT_USER, "HKEY_CURRENT_USER"}}) {
    if (auto value = read_string(root); value && !value->empty()) {
      return ServiceOriginSetting{win32::narrow(*value),
                                  std::string(name) + "\\Software\\Policies\\Corvane\\ServiceOrigin"};
    }
  }
  return std::nullopt;
}

}  // namespace corvane::shell::platform
