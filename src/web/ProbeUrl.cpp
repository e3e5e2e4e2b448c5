#include "ProbeUrl.h"

#include <curl/curl.h>

#include <cstdio>

namespace web {

namespace {

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    long *status = static_cast<long *>(user);
    *status = ApplyStatusLine(std::string(data, size * count), *status);
    return size * count;
}

// Nobody reads the page body; it is taken in and dropped.
size_t onBody(char *, size_t size, size_t count, void *)
{
    return size * count;
}

} // namespace

long ApplyStatusLine(const std::string &line, long status)
{
    const char *format = nullptr;
    if (line.find("HTTP/1.0") != std::string::npos)
        format = "HTTP/1.0 %ld\n";
    else if (line.find("HTTP/1.1") != std::string::npos)
        format = "HTTP/1.1 %ld\n";
    else
        return status;
    long read = status;
    if (std::sscanf(line.c_str(), format, &read) != 1)
        read = status;
    return read <= 0 ? 404 : read;
}

int ProbeUrl(const std::string &url, const std::string &userAgent, int connectTimeoutSec, int totalTimeoutSec)
{
    long status = 404;
    // net::InitTransport() initialised libcurl once at start-up, so this pair
    // only moves libcurl's reference count and never tears it down under a
    // request worker running beside the probe.
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
        return 404;
    CURL *curl = curl_easy_init();
    if (!curl) {
        curl_global_cleanup();
        return 404;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeoutSec));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(totalTimeoutSec));
    // The probe runs on a worker thread: no signals for the time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &status);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);

    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK || status < 200 || status > 299) {
        status = 404;
        std::fprintf(stderr, "--[%s]:%d->Data Failed:%s|State:%d--\n", ".\\4.MoNetwork\\SendMsgToWeb", 90,
            curl_easy_strerror(rc), static_cast<int>(status));
    }
    curl_easy_cleanup(curl);
    curl_global_cleanup();
    return static_cast<int>(status);
}

} // namespace web
