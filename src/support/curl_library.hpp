#pragma once

// libcurl, opened on the first transfer rather than linked: loading it and the TLS, SSH and directory
// libraries it brings cost every start some 17 ms before `main`, and a start makes no request for a while.

#include <curl/curl.h>

#include "support/result.hpp"

namespace tressival::support {

// The entry points the client uses, each as X(member, libcurl's name).
#define TV_CURL_FUNCTIONS(X)                       \
  X(global_init, curl_global_init)                 \
  X(easy_init, curl_easy_init)                     \
  X(easy_cleanup, curl_easy_cleanup)               \
  X(easy_setopt, curl_easy_setopt)                 \
  X(easy_getinfo, curl_easy_getinfo)               \
  X(easy_strerror, curl_easy_strerror)             \
  X(slist_append, curl_slist_append)               \
  X(slist_free_all, curl_slist_free_all)           \
  X(multi_init, curl_multi_init)                   \
  X(multi_cleanup, curl_multi_cleanup)             \
  X(multi_add_handle, curl_multi_add_handle)       \
  X(multi_remove_handle, curl_multi_remove_handle) \
  X(multi_perform, curl_multi_perform)             \
  X(multi_info_read, curl_multi_info_read)         \
  X(multi_poll, curl_multi_poll)                   \
  X(multi_wakeup, curl_multi_wakeup)

struct CurlLibrary {
#define TV_CURL_MEMBER(member, name) decltype(&::name) member;
  TV_CURL_FUNCTIONS(TV_CURL_MEMBER)
#undef TV_CURL_MEMBER
};

// The library, opened once (from any thread), or why it cannot be: the same answer every time.
const Result<CurlLibrary>& curl_library();

}  // namespace tressival::support
