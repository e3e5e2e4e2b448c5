// The reference lists of a "findPublic" reply and an add action's reply.
#include "FuzzInput.h"
#include "app/ReferenceLists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text = FuzzText(data, size);
    QStringList messages;
    const ReferenceLists lists = ParseReferenceLists(text, messages);
    (void)lists.carType.size();
    messages.clear();
    (void)AddReplyText(text, messages);
    return 0;
}
