# Microsoft's WebView2 SDK, restored from NuGet at configure time into the build folder by
# `dotnet restore` of a project that pins its version. Sets CORVANE_WEBVIEW2_INCLUDE_DIR (the
# folder of WebView2.h) and CORVANE_WEBVIEW2_LOADER_DLL (the x64 loader shipped beside the
# program; mingw cannot link the SDK's static loader library).
set(webview2_project ${PROJECT_SOURCE_DIR}/desktop/shell/platform/win32/sdk/WebView2Sdk.csproj)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${webview2_project})
file(STRINGS ${webview2_project} webview2_reference REGEX "Include=\"Microsoft.Web.WebView2\"")
string(REGEX REPLACE ".*Version=\"([^\"]+)\".*" "\\1" CORVANE_WEBVIEW2_VERSION "${webview2_reference}")

set(webview2_packages ${CMAKE_BINARY_DIR}/nuget)
set(webview2_native ${webview2_packages}/microsoft.web.webview2/${CORVANE_WEBVIEW2_VERSION}/build/native)
set(CORVANE_WEBVIEW2_INCLUDE_DIR ${webview2_native}/include)
set(CORVANE_WEBVIEW2_LOADER_DLL ${webview2_native}/x64/WebView2Loader.dll)

if(NOT EXISTS ${CORVANE_WEBVIEW2_INCLUDE_DIR}/WebView2.h OR NOT EXISTS ${CORVANE_WEBVIEW2_LOADER_DLL})
  find_program(DOTNET_EXECUTABLE dotnet)
  if(NOT DOTNET_EXECUTABLE)
    message(FATAL_ERROR "The WebView2 SDK is restored with `dotnet restore`, and dotnet (the .NET SDK) "
                        "is not on PATH")
  endif()
  message(STATUS "Restoring the WebView2 SDK ${CORVANE_WEBVIEW2_VERSION}")
  # The restore's own obj and bin folders go to the build folder too, not beside the project.
  set(webview2_work ${CMAKE_BINARY_DIR}/webview2-restore)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
            ${DOTNET_EXECUTABLE} restore ${webview2_project} --packages ${webview2_packages}
            -p:BaseIntermediateOutputPath=${webview2_work}/obj/ -p:BaseOutputPath=${webview2_work}/bin/
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR NOT EXISTS ${CORVANE_WEBVIEW2_INCLUDE_DIR}/WebView2.h
     OR NOT EXISTS ${CORVANE_WEBVIEW2_LOADER_DLL})
    # Indented, CMake prints dotnet's lines as they are instead of rewrapping them.
    string(STRIP "${output}" output)
    string(REPLACE "\n" "\n  " output "  ${output}")
    message(FATAL_ERROR "Restoring the WebView2 SDK ${CORVANE_WEBVIEW2_VERSION} failed; dotnet said:\n${output}")
  endif()
endif()
