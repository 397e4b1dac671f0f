// WebView2.h includes "EventToken.h"; mingw-w64 ships that header in lower case.
#include <eventtoken.h>
