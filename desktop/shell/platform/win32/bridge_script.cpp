/*
 * Builds the WebView2 bridge script by placing the origin and the key between three fixed
 * JavaScript pieces. The script keeps each call's promise in a map under a rising id and posts the
 * call in bridge_message.h's format. When a reply with that id arrives through the webview message
 * event, the promise resolves, or it rejects if the reply carries a string error. The page sees
 * the result as a frozen, non-enumerable window.corvaneNative.
 */
#include "bridge_script.h"

namespace corvane::shell::platform::win32 {
namespace {

// Runs when each document is created, before any page script, so postMessage and
// addEventListener are still the originals. Only the top document of the application's own
// origin gets the bridge; the key lives only in this closure.
constexpr std::string_view script_head = R"js((() => {
  const webview = window.chrome && window.chrome.webview;
  const origin = ')js";

// The text between script_head and this piece is the origin, read as a single-quoted string
// literal.
constexpr std::string_view script_middle = R"js(';
  if (!webview || window !== window.top || !location.href.startsWith(origin + '/')) return;
  const post = webview.postMessage.bind(webview);
  const key = ')js";

// Replies with no pending id are ignored, and each id is deleted once it settles, so a promise
// settles only once. Ids count up from 1 in each document.
constexpr std::string_view script_tail = R"js(';
  const pending = new Map();
  let lastId = 0;
  webview.addEventListener('message', (event) => {
    const reply = event.data;
    if (!reply || typeof reply !== 'object' || !pending.has(reply.corvaneReply)) return;
    const settle = pending.get(reply.corvaneReply);
    pending.delete(reply.corvaneReply);
    settle(reply.error);
  });
  // Only a plain string or boolean is sent; anything else is refused here, at once. The message
  // reaches the program as a C string, which would end a text at its first U+0000, so such a
  // text is refused here too.
  const call = (op, arg, type) => {
    if (typeof arg !== type) return Promise.reject(new TypeError(`corvane bridge: ${op} takes one ${type}`));
    if (type === 'string' && arg.includes('\0')) return Promise.reject(new Error(`corvane bridge: ${op} cannot carry U+0000`));
    return new Promise((resolve, reject) => {
      const id = ++lastId;
      pending.set(id, (error) => (typeof error === 'string' ? reject(new Error(error)) : resolve(undefined)));
      try {
        post(`${id}\n${key}\n${op}\n${type === 'string' ? 's' : 'b'}\n${arg}`);
      } catch (error) {
        pending.delete(id);
        reject(error);
      }
    });
  };
  const current = Object.freeze({ setAlwaysOnTop: (flag) => call('window.setAlwaysOnTop', flag, 'boolean') });
  const bridge = Object.freeze({
    clipboard: Object.freeze({ writeText: (text) => call('clipboard.writeText', text, 'string') }),
    window: Object.freeze({ current: () => current }),
  });
  Object.defineProperty(window, 'corvaneNative', { value: bridge, enumerable: false });
})();
)js";

}  // namespace

std::string bridge_script(std::string_view origin, std::string_view key) {
  return std::string(script_head).append(origin).append(script_middle).append(key).append(script_tail);
}

}  // namespace corvane::shell::platform::win32
