#include "bridge_script.h"

namespace corvane::shell::platform::gtk {
namespace {

// Runs before any page script, so the handler and its postMessage are still the originals.
// The key lives only in this closure: the exposed functions' source does not contain it.
constexpr std::string_view script_head = R"js((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvane;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const key = ')js";

constexpr std::string_view script_tail = R"js(';
  // Only a plain string or boolean is posted: a function, a symbol or an object can leave
  // postMessage's promise unsettled, so such a call is refused here, at once.
  const call = (op, arg, type) => (typeof arg === type
    ? post({ key, op, args: [arg] }).then(() => undefined)
    : Promise.reject(new TypeError(`corvane bridge: ${op} takes one ${type}`)));
  const current = Object.freeze({ setAlwaysOnTop: (flag) => call('window.setAlwaysOnTop', flag, 'boolean') });
  const bridge = Object.freeze({
    clipboard: Object.freeze({ writeText: (text) => call('clipboard.writeText', text, 'string') }),
    window: Object.freeze({ current: () => current }),
  });
  Object.defineProperty(window, 'corvaneNative', { value: bridge, enumerable: false });
})();
)js";

}  // namespace

std::string bridge_script(std::string_view key) {
  return std::string(script_head).append(key).append(script_tail);
}

}  // namespace corvane::shell::platform::gtk
