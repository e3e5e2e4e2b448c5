/*
 * Loads libcurl at run time, and later the OpenSSL libraries it already brought in, and resolves
 * their entry points into static tables. Lib and Tls each resolve once through a function-local
 * static, so later calls return the same pointer or the same null. Tls gives null whenever Lib
 * failed.
 */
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
    // The table is static, so the pointer returned stays valid for the whole run; the library
    // handle is never closed.
    static Api api;
    bool ok = true;
    const auto get = [&](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
        // A single missing symbol makes the whole table unusable.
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
    // Initialised once, even with threads racing, by the language's rule for function-local
    // statics.
    static const Api *const api = open();
    return api;
}

namespace {

const TlsApi *openTls()
{
    if (!Lib())
        return nullptr;
    // Only the copies libcurl already brought in: another one would not
    // know the connection's objects.
    void *ssl = dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    void *crypto = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    // RTLD_NOLOAD gives null unless the library is already loaded, so a libcurl built on another
    // TLS library yields no TlsApi.
    if (!ssl || !crypto)
        return nullptr;
    static TlsApi api;
    bool ok = true;
    const auto get = [&](void *lib, auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
        ok = ok && fn;
    };
    get(ssl, api.set_cert_verify_callback, "SSL_CTX_set_cert_verify_callback");
    get(crypto, api.store_get0_cert, "X509_STORE_CTX_get0_cert");
    get(crypto, api.store_set_error, "X509_STORE_CTX_set_error");
    get(crypto, api.digest, "X509_digest");
    get(crypto, api.sha256, "EVP_sha256");
    return ok ? &api : nullptr;
}

} // namespace

const TlsApi *Tls()
{
    static const TlsApi *const api = openTls();
    return api;
}

} // namespace net::curl
