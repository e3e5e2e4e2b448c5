// The server's request reader: a body is an object or a refusal, never a
// crash or another exception.
#include "FuzzInput.h"
#include "actions/Request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const Json::Value root = autopool::parseBody(FuzzText(data, size));
        FUZZ_CHECK(root.isObject());
        const autopool::Body body(root);
        for (const char *name : {"name", "passWord", "gpsid", "appid"}) {
            try {
                (void)body.text(name);
            } catch (const autopool::Refusal &) {
            }
            try {
                (void)body.integer(name);
            } catch (const autopool::Refusal &) {
            }
        }
    } catch (const autopool::Refusal &r) {
        FUZZ_CHECK(r.status == 400);
    }
    return 0;
}
