#include "support/curl_library.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

namespace tressival::support {
namespace {

constexpr const char* kLibrary = "libcurl.so.4";

template <typename Fn>
bool resolve(void* handle, const char* name, Fn& into, std::string& missing) {
  into = reinterpret_cast<Fn>(dlsym(handle, name));
  if (!into && missing.empty()) missing = name;
  return into != nullptr;
}

Result<CurlLibrary> open_library() {
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return err(
        fmt::format("the HTTP library {} cannot be loaded: {}", kLibrary, why ? why : "unknown error"));
  }
  CurlLibrary lib{};
  std::string missing;
  resolve(handle, "curl_global_init", lib.global_init, missing);
  resolve(handle, "curl_easy_init", lib.easy_init, missing);
  resolve(handle, "curl_easy_cleanup", lib.easy_cleanup, missing);
  resolve(handle, "curl_easy_setopt", lib.easy_setopt, missing);
  resolve(handle, "curl_easy_getinfo", lib.easy_getinfo, missing);
  resolve(handle, "curl_easy_strerror", lib.easy_strerror, missing);
  resolve(handle, "curl_slist_append", lib.slist_append, missing);
  resolve(handle, "curl_slist_free_all", lib.slist_free_all, missing);
  resolve(handle, "curl_multi_init", lib.multi_init, missing);
  resolve(handle, "curl_multi_cleanup", lib.multi_cleanup, missing);
  resolve(handle, "curl_multi_add_handle", lib.multi_add_handle, missing);
  resolve(handle, "curl_multi_remove_handle", lib.multi_remove_handle, missing);
  resolve(handle, "curl_multi_perform", lib.multi_perform, missing);
  resolve(handle, "curl_multi_info_read", lib.multi_info_read, missing);
  resolve(handle, "curl_multi_poll", lib.multi_poll, missing);
  resolve(handle, "curl_multi_wakeup", lib.multi_wakeup, missing);
  // The handle stays open for the life of the process: transfers may run until exit.
  if (!missing.empty())
    return err(
        fmt::format("the HTTP library {} lacks {}: a libcurl of 7.68 or later is needed", kLibrary, missing));
  return lib;
}

}  // namespace

const Result<CurlLibrary>& curl_library() {
  static const Result<CurlLibrary> lib = open_library();
  return lib;
}

}  // namespace tressival::support
