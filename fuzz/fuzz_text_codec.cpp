// The text conversions: GBK both ways, the URL encoders, the UTF-8 check.
#include "FuzzInput.h"
#include "net/TextCodec.h"

#include <QString>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes = FuzzText(data, size);

    // Qt's decoder is strict: the text survives a round trip only when valid.
    const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
    FUZZ_CHECK(net::IsValidUtf8(bytes) == (QString::fromUtf8(raw).toUtf8() == raw));

    FUZZ_CHECK(net::IsValidUtf8(net::GbkToUtf8(bytes)));
    (void)net::Utf8ToGbk(bytes);

    const std::string percent = net::PercentEncode(bytes);
    FUZZ_CHECK(percent.size() >= bytes.size());
    for (char c : percent)
        FUZZ_CHECK(std::strchr("&#+=?/ ", c) == nullptr || c == '\0');
    const std::string url = net::UrlEncode(bytes);
    for (unsigned char c : url)
        FUZZ_CHECK(c < 0x80 && c != ' ');
    return 0;
}
