// Test-only: the program's window without the web view (no WebView2 runtime runs under Wine),
// with the window, DPI, clipboard and pin code of corvane.exe, driven one command a line:
//   dpi                   -> "dpi <awareness> <window dpi>"
//   minimum               -> "minimum <width> <height>", the least client size the window allows
//   copy <utf-8 as hex>   -> "copy ok" or "copy failed"
//   paste                 -> "paste <utf-8 as hex>" or "paste none"
//   pin on|off            -> "pin ok" or "pin failed"
//   box                   -> "box <utf-8 as hex>": the texts of the message box titled like the
//                            window, one a line, or "box none"
//   quit
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "app_config.h"
#include "clipboard.h"
#include "dpi_awareness.h"
#include "main_window.h"
#include "text.h"

namespace {

using namespace corvane::shell;
using namespace corvane::shell::platform::win32;

std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::string to_hex(std::string_view bytes) {
  constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex.push_back(digits[static_cast<unsigned char>(c) >> 4]);
    hex.push_back(digits[static_cast<unsigned char>(c) & 0xF]);
  }
  return hex;
}

void reply(const std::string& line) { std::cout << line << std::endl; }

// The static texts of another program's message box: what a person reads in it.
std::optional<std::string> message_box_text() {
  HWND box = FindWindowW(L"#32770", widen(config::window_title).c_str());
  if (!box) return std::nullopt;
  std::string texts;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM found) {
        wchar_t kind[16];
        std::wstring text(static_cast<size_t>(GetWindowTextLengthW(child)) + 1, L'\0');
        if (GetClassNameW(child, kind, 16) && std::wstring_view(kind) == L"Static" &&
            GetWindowTextW(child, text.data(), static_cast<int>(text.size())) > 0) {
          text.resize(text.find(L'\0'));
          *reinterpret_cast<std::string*>(found) += narrow(text) + "\n";
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

void perform(HWND window, const std::string& command) {
  if (command == "dpi") {
    reply("dpi " + std::string(current_dpi_awareness()) + " " + std::to_string(dpi_of(window)));
  } else if (command == "minimum") {
    MINMAXINFO limits{};
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    const auto frame = outer_size(0, 0, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)),
                                  static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi_of(window));
    reply("minimum " + std::to_string(limits.ptMinTrackSize.x - frame.cx) + " " +
          std::to_string(limits.ptMinTrackSize.y - frame.cy));
  } else if (command.starts_with("copy ")) {
    reply(write_clipboard_text(window, from_hex(command.substr(5))) ? "copy ok" : "copy failed");
  } else if (command == "paste") {
    const auto text = read_clipboard_text(window);
    reply(text ? "paste " + to_hex(*text) : "paste none");
  } else if (command == "pin on" || command == "pin off") {
    reply(set_always_on_top(window, command == "pin on") ? "pin ok" : "pin failed");
  } else if (command == "box") {
    const auto text = message_box_text();
    reply(text ? "box " + to_hex(*text) : "box none");
  } else if (command == "quit") {
    DestroyWindow(window);
  } else {
    reply("unknown " + command);
  }
}

}  // namespace

int main() {
  ask_for_dpi_awareness();
  const platform::WindowSpec spec{.title = std::string(config::window_title),
                                  .width = config::window_width,
                                  .height = config::window_height,
                                  .min_width = config::window_min_width,
                                  .min_height = config::window_min_height,
                                  .icons = {}};
  HWND window = create_main_window(spec, {});
  if (!window) return 1;
  ShowWindow(window, SW_SHOWDEFAULT);
  reply("ready");

  std::thread([window] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      post_task(window, [window, line] { perform(window, line); });
    }
    post_task(window, [window] { DestroyWindow(window); });
  }).detach();

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
