/*
 * Exercises the COM objects the Win32 shell hands to WebView2. environment_options yields an
 * options object that reports the language and the single custom scheme registration it was given,
 * with an authority component. handler<> wraps a lambda as a completion-handler object: its Invoke
 * calls the lambda and returns what the lambda returns. Its reference count and QueryInterface
 * behave as COM requires, so the test can check both through the handler's own methods.
 */
#include <gtest/gtest.h>

#include "environment_options.h"

namespace corvane::shell::platform::win32 {
namespace {

// The options answer for both option interfaces and IUnknown, refuse others, and keep the
// scheme registration and language they were made with.
TEST(ComObject, OptionsAnswerTheirInterfacesAndKeepTheirSettings) {
  const auto options = environment_options({.language = L"zh-TW", .scheme = L"corvane", .origin = L"corvane://app"});
  ComPtr<IUnknown> unknown;
  ComPtr<ICoreWebView2EnvironmentOptions4> schemes;
  ComPtr<ICoreWebView2CustomSchemeRegistration> not_options;
  EXPECT_EQ(options.As(&unknown), S_OK);
  ASSERT_EQ(options.As(&schemes), S_OK);
  EXPECT_EQ(options.As(&not_options), E_NOINTERFACE);
  EXPECT_EQ(not_options, nullptr);

  LPWSTR language = nullptr;
  ASSERT_EQ(options->get_Language(&language), S_OK);
  EXPECT_EQ(take_com_string(language), L"zh-TW");

  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
  ASSERT_EQ(schemes->GetCustomSchemeRegistrations(&count, &registrations), S_OK);
  ASSERT_EQ(count, 1u);
  LPWSTR name = nullptr;
  BOOL authority = FALSE;
  EXPECT_EQ(registrations[0]->get_SchemeName(&name), S_OK);
  EXPECT_EQ(take_com_string(name), L"corvane");
  EXPECT_EQ(registrations[0]->get_HasAuthorityComponent(&authority), S_OK);
  EXPECT_TRUE(authority);
  // The caller owns one reference on each registration and also the array, which comes from the
  // COM task allocator, so both are given back here.
  registrations[0]->Release();
  CoTaskMemFree(registrations);
}

TEST(ComObject, AHandlerCallsItsFunctionAndLivesAsLongAsItsReferences) {
  int calls = 0;
  auto done =
      handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([&calls](HRESULT result, LPCWSTR) {
        ++calls;
        return result;
      });
  EXPECT_EQ(done->Invoke(E_FAIL, L""), E_FAIL);
  EXPECT_EQ(calls, 1);
  // AddRef returns the new count; the matching Release must come back one below it.
  const auto held = done->AddRef();
  EXPECT_EQ(done->Release(), held - 1);
  void* out = nullptr;
  EXPECT_EQ(done->QueryInterface(__uuidof(ICoreWebView2CustomSchemeRegistration), &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // A successful QueryInterface adds a reference, so releasing it lands on held - 1 again; the
  // interface asked for above, which the handler does not implement, left out as null.
  EXPECT_EQ(done->QueryInterface(__uuidof(IUnknown), &out), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), held - 1);
}

}  // namespace
}  // namespace corvane::shell::platform::win32
