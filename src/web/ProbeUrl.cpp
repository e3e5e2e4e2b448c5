#include "ProbeUrl.h"

#include "net/CurlLib.h"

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
    // Set up once for the whole run; never torn down under a request worker
    // running beside the probe.
    const net::curl::Api *api = net::curl::Lib();
    if (!api)
        return 404;
    CURL *curl = api->easy_init();
    if (!curl)
        return 404;
    // An address the transport's settings refuse is offline, as is a
    // certificate that fails its check.
    if (net::curl::PrepareTransfer(curl, url) != net::Failure::None) {
        api->easy_cleanup(curl);
        return 404;
    }
    api->easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
    api->easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeoutSec));
    api->easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(totalTimeoutSec));
    // The probe runs on a worker thread: no signals for the time-outs.
    api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    api->easy_setopt(curl, CURLOPT_HEADERDATA, &status);
    api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    api->easy_setopt(curl, CURLOPT_VERBOSE, 0L);

    const CURLcode rc = api->easy_perform(curl);
    if (rc != CURLE_OK || status < 200 || status > 299) {
        status = 404;
        std::fprintf(stderr, "--[%s]:%d->Data Failed:%s|State:%d--\n", ".\\4.MoNetwork\\SendMsgToWeb", 90,
            api->easy_strerror(rc), static_cast<int>(status));
    }
    api->easy_cleanup(curl);
    return static_cast<int>(status);
}

} // namespace web
