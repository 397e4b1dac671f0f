/*
 * Builds the Chinese messages shown when start-up fails. Each ends with the failing code in hex,
 * through with_code. A missing runtime gets its own message that names the download page, and
 * startup_failure_text puts a fixed heading before any reason.
 */
#include "startup_error.h"

#include "text.h"

namespace corvane::shell::platform::win32 {
namespace {

// Treated as the runtime being absent; any other code gets the generic message.
constexpr std::uint32_t runtime_missing = 0x80070002;  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)

std::string with_code(std::string text, std::uint32_t code) { return text + "（錯誤碼 " + hex_code(code) + "）"; }

}  // namespace

std::string loader_error(std::uint32_t code) {
  return with_code("找不到或無法載入 WebView2Loader.dll，它應與 corvane.exe 放在同一個資料夾；請重新安裝 Corvane",
                   code);
}

std::string environment_error(std::uint32_t code) {
  // Only this exact code selects the longer message with the download page.
  if (code == runtime_missing) {
    return with_code(
        "這台電腦沒有安裝 Microsoft Edge WebView2 執行階段，Corvane 需要它才能顯示畫面；"
        "請從 " +
            std::string(runtime_download_page()) + " 下載並安裝 WebView2 執行階段後再開啟 Corvane",
        code);
  }
  return with_code("無法啟動 Microsoft Edge WebView2 執行階段", code);
}

std::string web_view_error(std::uint32_t code) { return with_code("無法建立 Corvane 的網頁檢視", code); }

std::string window_error(std::uint32_t code) { return with_code("無法建立 Corvane 的視窗", code); }

std::string_view runtime_download_page() { return CORVANE_WEBVIEW2_DOWNLOAD; }

// The two CRLF pairs leave a blank line between the heading and the reason in the message box.
std::string startup_failure_text(std::string_view reason) { return "Corvane 無法啟動。\r\n\r\n" + std::string(reason); }

}  // namespace corvane::shell::platform::win32
