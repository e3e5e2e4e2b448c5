// The script scanner: it ends on any text and only ever cuts text away.
#include "FuzzInput.h"
#include "web/ScanScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (;;) {
        const qsizetype before = text.size();
        QStringList params;
        const QString name = web::ScanScriptFunction(text, params);
        if (name.isEmpty())
            break;
        FUZZ_CHECK(text.size() < before);
    }
    return 0;
}
