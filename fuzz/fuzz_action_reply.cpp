// The action reply reader, in every form and wording a page uses.
#include "FuzzInput.h"
#include "net/ActionClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text = FuzzText(data, size);
    // Each input is read four times: in both reply forms, with quietWhenNoMembers on and off.
    for (const auto form : {net::ReplyForm::Envelope, net::ReplyForm::BareArray}) {
        for (const bool quiet : {true, false}) {
            net::ActionTexts texts;
            texts.quietWhenNoMembers = quiet;
            const net::ActionReply r = net::ActionClient::interpret(text, texts, form);
            using S = net::ActionReply::Status;
            // An Ok reply carries no message, an Unreadable one carries exactly the unreadable
            // text, and Empty comes only from empty input.
            FUZZ_CHECK(r.status != S::Ok || !r.message);
            FUZZ_CHECK(r.status != S::Unreadable || r.message == texts.unreadable);
            FUZZ_CHECK(r.status != S::Empty || text.empty());
        }
    }
    return 0;
}
