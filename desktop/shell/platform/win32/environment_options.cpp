/*
 * Hand-built COM objects that WebView2's environment creation reads its options from.
 * EnvironmentOptions holds the language, the extra browser arguments, the target version, the
 * sign-on flag and a list of scheme registrations; SchemeRegistration describes one custom scheme
 * and its allowed origins. environment_options makes one of each, puts the scheme in the options'
 * list and returns the options through ICoreWebView2EnvironmentOptions. Setters replace stored
 * values outright, and array getters hand back CoTaskMemAlloc memory for the caller to free.
 */
#include "environment_options.h"

#include <vector>

namespace corvane::shell::platform::win32 {
namespace {

// The version of the SDK the program is built against; older runtimes are refused by the loader.
constexpr wchar_t target_browser_version[] = L"131.0.2903.40";

// Secure and has-authority both start TRUE, so the scheme gets these settings without any setter
// being called.
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  SchemeRegistration(std::wstring scheme, std::wstring origin)
      : scheme_(std::move(scheme)), origins_{std::move(origin)} {}

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return com_string(scheme_, name); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override { return put_out(secure, secure_); }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL secure) override {
    secure_ = secure;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* authority) override {
    return put_out(authority, authority_);
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL authority) override {
    authority_ = authority;
    return S_OK;
  }

  // The array is filled one string at a time. If any copy fails, the strings made so far and the
  // array are freed and both outputs reset, so the caller gets either all origins or nothing.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (!count || !origins) return E_POINTER;
    *count = 0;
    *origins = static_cast<LPWSTR*>(CoTaskMemAlloc(origins_.size() * sizeof(LPWSTR)));
    if (!*origins) return E_OUTOFMEMORY;
    for (const auto& origin : origins_) {
      if (FAILED(com_string(origin, *origins + *count))) {
        for (UINT32 i = 0; i < *count; ++i) CoTaskMemFree((*origins)[i]);
        CoTaskMemFree(*origins);
        *origins = nullptr;
        *count = 0;
        return E_OUTOFMEMORY;
      }
      ++*count;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    // Each LPCWSTR is copied into a wstring, so the caller's memory is not held afterwards.
    origins_.assign(origins, origins + count);
    return S_OK;
  }

 private:
  static HRESULT put_out(BOOL* out, BOOL value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }

  std::wstring scheme_;
  std::vector<std::wstring> origins_;
  BOOL secure_ = TRUE;
  BOOL authority_ = TRUE;
};

class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  explicit EnvironmentOptions(std::wstring language) : language_(std::move(language)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return com_string(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return store(arguments_, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return com_string(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return store(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return com_string(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return store(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

  // CopyTo adds a reference for each pointer handed out, so the caller must release every one and
  // free the array.
  HRESULT STDMETHODCALLTYPE
  GetCustomSchemeRegistrations(UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (!count || !registrations) return E_POINTER;
    *count = 0;
    *registrations = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    // With no schemes the allocation may return null; that is not an error, and the result is a
    // count of 0 with a null array.
    if (!*registrations && !schemes_.empty()) return E_OUTOFMEMORY;
    for (const auto& scheme : schemes_) {
      scheme.CopyTo(*registrations + *count);
      ++*count;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  SetCustomSchemeRegistrations(UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override {
    // Stored as ComPtr, so the options keep each registration alive after the caller's own
    // reference goes.
    schemes_.assign(registrations, registrations + count);
    return S_OK;
  }

 private:
  // A null value is stored as an empty string, so the getters never read null.
  static HRESULT store(std::wstring& field, LPCWSTR value) {
    field = value ? value : L"";
    return S_OK;
  }

  std::wstring arguments_;
  std::wstring language_;
  // Unless replaced, the target version is the constant above.
  std::wstring target_version_ = target_browser_version;
  BOOL single_sign_on_ = FALSE;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> environment_options(const EnvironmentSettings& settings) {
  ComPtr<EnvironmentOptions> options;
  options.Attach(new EnvironmentOptions(settings.language));
  ComPtr<ICoreWebView2CustomSchemeRegistration> scheme;
  scheme.Attach(new SchemeRegistration(settings.scheme, settings.origin));
  ICoreWebView2CustomSchemeRegistration* schemes[] = {scheme.Get()};
  // The options' list holds its own reference, so the registration outlives the local `scheme`.
  options->SetCustomSchemeRegistrations(1, schemes);
  ComPtr<ICoreWebView2EnvironmentOptions> result;
  // `result` keeps the object alive after the concrete ComPtr releases its reference on return.
  options.As(&result);
  return result;
}

}  // namespace corvane::shell::platform::win32
