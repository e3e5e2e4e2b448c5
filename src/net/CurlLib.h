#pragma once

#include <curl/curl.h>

namespace net::curl {

// The libcurl entry points we use, resolved when the first request needs
// them. The client does not link libcurl: loading it, and the thirty-odd
// libraries it brings (TLS, SSH, LDAP, Kerberos), at start would nearly
// double the time to the login window.
struct Api {
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_free) free;
};

// Opens libcurl and sets it up for the whole run, once, whichever thread asks
// first; null when it cannot be opened.
const Api *Lib();

} // namespace net::curl
