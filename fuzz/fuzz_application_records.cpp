// The application records of a list load.
#include "FuzzInput.h"
#include "workflow/ApplicationRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ApplicationList records;
    // Any bytes go to the parser; reading each record's cause and the message count touches
    // everything it filled in.
    const QStringList messages = ParseApplicationRecords(FuzzText(data, size), records);
    for (const ApplicationRecord &r : records)
        (void)r.appCause.size();
    (void)messages.size();
    return 0;
}
