#pragma once

#include "HttpPost.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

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

// The few OpenSSL entry points a pinned certificate is checked with, taken
// from the libraries libcurl itself loaded, so that the check runs in the
// TLS library that makes the connection.
struct TlsApi {
    decltype(&::SSL_CTX_set_cert_verify_callback) set_cert_verify_callback;
    decltype(&::X509_STORE_CTX_get0_cert) store_get0_cert;
    decltype(&::X509_STORE_CTX_set_error) store_set_error;
    decltype(&::X509_digest) digest;
    decltype(&::EVP_sha256) sha256;
};

// Null when libcurl does not use OpenSSL 3: a pin cannot be checked then.
const TlsApi *Tls();

// Sets a handle up for url as the transport's settings say (HttpPost.h): a
// plain URL only without TLS, an https one only with it, its certificate
// checked. Otherwise the failure (BadUrl, or Tls when the certificate
// cannot be checked as asked), and the handle must not be used. The check
// runs on the calling thread, which must be the one that performs.
Failure PrepareTransfer(CURL *handle, const std::string &url);

} // namespace net::curl
