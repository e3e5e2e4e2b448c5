#include "CurlLib.h"

#include <dlfcn.h>

#include <type_traits>

namespace net::curl {

namespace {

const Api *open()
{
    void *lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return nullptr;
    static Api api;
    bool ok = true;
    const auto get = [&](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
        ok = ok && fn;
    };
    get(api.easy_init, "curl_easy_init");
    get(api.easy_reset, "curl_easy_reset");
    get(api.easy_cleanup, "curl_easy_cleanup");
    get(api.easy_setopt, "curl_easy_setopt");
    get(api.easy_perform, "curl_easy_perform");
    get(api.easy_getinfo, "curl_easy_getinfo");
    get(api.easy_strerror, "curl_easy_strerror");
    get(api.slist_append, "curl_slist_append");
    get(api.slist_free_all, "curl_slist_free_all");
    get(api.url, "curl_url");
    get(api.url_set, "curl_url_set");
    get(api.url_get, "curl_url_get");
    get(api.url_cleanup, "curl_url_cleanup");
    get(api.free, "curl_free");
    decltype(&::curl_global_init) globalInit = nullptr;
    get(globalInit, "curl_global_init");
    // Never cleaned up: a request may still be running on a worker at exit.
    if (!ok || globalInit(CURL_GLOBAL_ALL) != CURLE_OK)
        return nullptr;
    return &api;
}

} // namespace

const Api *Lib()
{
    static const Api *const api = open();
    return api;
}

} // namespace net::curl
