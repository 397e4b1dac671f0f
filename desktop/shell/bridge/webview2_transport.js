// WebView2: chrome.webview carries the message out; the program posts each reply back as a
// string, which arrives as a "message" event.
(receive) => {
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return null;
  const post = webview.postMessage.bind(webview);
  webview.addEventListener('message', (event) => {
    if (typeof event.data === 'string') receive(event.data);
  });
  return (text) => {
    post(text);
  };
}
