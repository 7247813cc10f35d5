// libcurl serves the HTTP client (downloads of linked resources, progressive
// download, web fonts), which page renders never use, so it is opened on
// first use instead of at every start: it pulls in a TLS stack and a dozen
// libraries more. The build passes its loader name.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "Common/Platform/OnDemandLibrary.h"

namespace {
constinit kyv::Common::Platform::OnDemandLibrary g_curl(KYV_CURL_SONAME, "libcurl");

using SetOption = CURLcode (*)(CURL*, CURLoption, ...);
using GetInfo = CURLcode (*)(CURL*, CURLINFO, ...);
}  // namespace

extern "C" {

KYV_ON_DEMAND_FUNCTION(g_curl, CURLcode, curl_global_init, (long flags), (flags))
KYV_ON_DEMAND_FUNCTION(g_curl, CURL*, curl_easy_init, (void), ())
KYV_ON_DEMAND_FUNCTION(g_curl, void, curl_easy_cleanup, (CURL * handle), (handle))
KYV_ON_DEMAND_FUNCTION(g_curl, CURLcode, curl_easy_perform, (CURL * handle), (handle))
KYV_ON_DEMAND_FUNCTION(g_curl, const char*, curl_easy_strerror, (CURLcode code), (code))
KYV_ON_DEMAND_FUNCTION(g_curl, void, curl_free, (void* p), (p))
KYV_ON_DEMAND_FUNCTION(g_curl, struct curl_slist*, curl_slist_append, (struct curl_slist * list, const char* text),
                       (list, text))
KYV_ON_DEMAND_FUNCTION(g_curl, void, curl_slist_free_all, (struct curl_slist * list), (list))
KYV_ON_DEMAND_FUNCTION(g_curl, CURLU*, curl_url, (void), ())
KYV_ON_DEMAND_FUNCTION(g_curl, void, curl_url_cleanup, (CURLU * handle), (handle))
KYV_ON_DEMAND_FUNCTION(g_curl, CURLUcode, curl_url_get,
                       (CURLU * handle, CURLUPart what, char** part, unsigned int flags),
                       (handle, what, part, flags))
KYV_ON_DEMAND_FUNCTION(g_curl, CURLUcode, curl_url_set,
                       (CURLU * handle, CURLUPart what, const char* part, unsigned int flags),
                       (handle, what, part, flags))
KYV_ON_DEMAND_FUNCTION(g_curl, const char*, curl_url_strerror, (CURLUcode code), (code))

// The two variadic functions take one argument after the option, whose
// type the option's number range tells: a long, an object or a function
// pointer, a curl_off_t, or a blob pointer; every piece of information is
// read into a pointer.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  static const auto function = reinterpret_cast<SetOption>(g_curl.Function("curl_easy_setopt"));
  va_list args;
  va_start(args, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = function(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_OFF_T && option >= CURLOPTTYPE_FUNCTIONPOINT) {
    result = function(handle, option, va_arg(args, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB && option >= CURLOPTTYPE_OFF_T) {
    result = function(handle, option, va_arg(args, curl_off_t));
  } else {
    result = function(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  static const auto function = reinterpret_cast<GetInfo>(g_curl.Function("curl_easy_getinfo"));
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return function(handle, info, out);
}

}  // extern "C"
