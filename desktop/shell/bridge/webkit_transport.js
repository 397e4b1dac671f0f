// WebKitGTK: the program's script message handler; the promise postMessage returns brings the
// reply's text, or rejects when the program could not read the message at all.
(receive, channel) => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[channel];
  if (!handler) return null;
  const post = handler.postMessage.bind(handler);
  return (text) => post(text).then(receive);
}
