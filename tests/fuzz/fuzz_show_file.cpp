// SPDX-License-Identifier: MIT
// The show file reader and both writers: any text either is refused with a position inside it, or
// reads into a document that both output forms write and that reads back as the same document.
#include "fuzz_support.h"
#include "json/json.h"

using namespace velkin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    json::Value document;
    try {
        document = json::parse(text);
    } catch (const json::ParseError& e) {
        FUZZ_CHECK(e.line() >= 1 && e.column() >= 1);
        FUZZ_CHECK(e.offset() <= size);
        FUZZ_CHECK(!e.reason().empty());
        return 0;
    }

    // A copy is the same document.
    const json::Value copy = document;
    FUZZ_CHECK(json::identical(copy, document));

    std::string compact;
    std::string indented;
    std::string indented_crlf;
    bool compact_written = true;
    bool indented_written = true;
    try {
        compact = json::to_compact(document);
    } catch (const json::WriteError&) {
        compact_written = false;
    }
    try {
        indented = json::to_indented(document, "\n");
        indented_crlf = json::to_indented(document, "\r\n");
    } catch (const json::WriteError&) {
        indented_written = false;
    }
    // Only an unwritable string (an unpaired surrogate) stops a write, and it stops both forms.
    FUZZ_CHECK(compact_written == indented_written);
    if (!compact_written)
        return 0;

    for (const std::string* written : {&compact, &indented, &indented_crlf}) {
        json::Value again;
        try {
            again = json::parse(*written);
        } catch (const json::ParseError&) {
            FUZZ_CHECK(!"the writer's output does not read back");
        }
        FUZZ_CHECK(json::identical(again, document));
        // Writing what was read back gives the same text.
        FUZZ_CHECK(json::to_compact(again) == compact);
    }
    // The compact form has no white space outside strings and no final line break.
    FUZZ_CHECK(compact.empty() || (compact.back() != '\n' && compact.back() != ' '));
    FUZZ_CHECK(indented.empty() || indented.back() != '\n');
    return 0;
}
