#pragma once
// Completion and event handlers for WebView2 as small COM objects around a function, since
// mingw has no WRL Callback: handler<ICoreWebView2XxxHandler>([](...) { return S_OK; }).
#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <tuple>
#include <utility>

namespace corvane::shell::platform::win32 {

using Microsoft::WRL::ComPtr;

// IUnknown for the small COM objects of this backend: the interfaces they answer for, one
// reference count that starts owned once, and deletion at the last Release.
template <typename First, typename... Rest>
class ComObject : public First, public Rest... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(First)) {
      *out = static_cast<First*>(this);
    } else if constexpr (sizeof...(Rest) > 0) {
      ((iid == __uuidof(Rest) && (*out = static_cast<Rest*>(this))) || ...);
    }
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const auto left = --count_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> count_{1};
};

template <typename Method>
struct InvokeArguments;

template <typename Interface, typename... Args>
struct InvokeArguments<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
  using type = std::tuple<Args...>;
};

template <typename Interface, typename Args = typename InvokeArguments<decltype(&Interface::Invoke)>::type>
class Handler;

template <typename Interface, typename... Args>
class Handler<Interface, std::tuple<Args...>> final : public ComObject<Interface> {
 public:
  explicit Handler(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  std::function<HRESULT(Args...)> function_;
};

template <typename Interface, typename Function>
ComPtr<Interface> handler(Function&& function) {
  ComPtr<Interface> object;
  object.Attach(new Handler<Interface>(std::forward<Function>(function)));
  return object;
}

// A string for an [out] LPWSTR, owned by the caller as COM requires.
inline HRESULT com_string(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const auto bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  CopyMemory(*out, text.c_str(), bytes);
  return S_OK;
}

// Takes an [out] LPWSTR from COM and frees it.
inline std::wstring take_com_string(LPWSTR text) {
  std::wstring value = text ? text : L"";
  CoTaskMemFree(text);
  return value;
}

}  // namespace corvane::shell::platform::win32
