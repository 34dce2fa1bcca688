// Fuzz target: SMTP replies as the TLS probe reads them from a server. Only
// ParseException escapes; a complete reply ends at a line feed within the
// input, has a code of 200 to 599 and one text per line, none holding a line
// end, and reads the same from its own bytes alone.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "lang/Exception.h"
#include "net/SmtpTlsProbe.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size > 8192) return 0;
    std::string input(reinterpret_cast<char const*>(data), size);
    StringDsc text(input.data(), static_cast<int>(input.size()));
    allowing<ParseException>(FUZZ_HERE, [&] {
        SmtpReply reply;
        int const taken = SmtpTlsProbe::parseReply(text, reply);
        FUZZ_CHECK(taken >= 0 && taken <= text.length);
        if (taken == 0) return;
        FUZZ_CHECK(input[static_cast<size_t>(taken) - 1] == '\n');
        FUZZ_CHECK(reply.code >= 200 && reply.code <= 599);
        FUZZ_CHECK(!reply.lines.empty());
        for (String const& line : reply.lines) {
            FUZZ_CHECK_STRING(line);
            FUZZ_CHECK(line.indexOf("\n") < 0);
        }
        SmtpReply again;
        FUZZ_CHECK(SmtpTlsProbe::parseReply(text.substring(0, taken), again) == taken);
        FUZZ_CHECK(again.code == reply.code && again.lines.size() == reply.lines.size());
        (void)SmtpTlsProbe::offersStartTls(reply);
    });
    return 0;
}
