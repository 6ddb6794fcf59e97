// SPDX-License-Identifier: MIT
// The JSON language files of the group settings tool, loaded from a resource folder: any file
// gives either its string members or the built-in table, and every lookup over it works.
#include "fuzz_support.h"
#include "json/json.h"
#include "lang.h"

using namespace velkin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::filesystem::path resources = [] {
        const std::filesystem::path dir = fuzz::scratch_dir() / "resources";
        std::filesystem::create_directories(dir / "lang");
        return dir;
    }();
    fuzz::put_file(resources / "lang" / "de.json", text);

    // "it" has no file of its own: the German one stands in, the code stays as asked.
    const blockstamp::Lang lang = blockstamp::load_lang(resources, "it");
    FUZZ_CHECK(lang.code == "it");

    std::optional<json::Value> document;
    try {
        document = json::parse(text);
    } catch (const json::ParseError&) {
    }
    if (!document || !document->is_object()) {
        FUZZ_CHECK(lang.data.size() == 2);
        FUZZ_CHECK(lang.t("app_title") == "Velkin Group Settings Tool");
    } else {
        std::size_t strings = 0;
        for (const json::Member& member : document->as_object()) {
            const auto found = lang.data.find(std::string(member.key()));
            if (member.value.is_string()) {
                ++strings;
                FUZZ_CHECK(found != lang.data.end() && found->second == member.value.as_string());
            } else {
                FUZZ_CHECK(found == lang.data.end());
            }
        }
        FUZZ_CHECK(lang.data.size() == strings);
    }

    const NamedValues values = {{"path", "/shows/a{b}.json"}, {"n", 3},        {"error", "}"},
                                {"changed", 1},              {"skipped", 0},   {"key", "speed"}};
    for (const auto& [key, templ] : lang.data) {
        const std::string plain = lang.t(key);
        const std::string filled = lang.t(key, values);
        // A template that does not format comes back unchanged.
        if (!format_named(templ, values))
            FUZZ_CHECK(filled == templ);
        (void)plain;
    }
    FUZZ_CHECK(lang.t("no such key {n}", values) == "no such key 3" ||
               lang.data.count("no such key {n}") != 0);
    return 0;
}
