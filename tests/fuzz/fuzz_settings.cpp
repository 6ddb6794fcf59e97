// SPDX-License-Identifier: MIT
// The settings file "config.cfg" through a real file: what both readers take from any bytes, and
// that what the writer writes reads back as the same code.
#include "batch_language.h"
#include "fuzz_support.h"
#include "userfiles/settings.h"

#include <optional>

using namespace velkin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path dir = fuzz::scratch_dir();
    const std::filesystem::path file = dir / std::string(CONFIG_FILE_NAME);
    fuzz::put_file(file, bytes);

    // The group settings tool: the first language line with a value, lower-cased; "de" else.
    std::string expected = "de";
    for (const auto& [key, value] : parse_key_value_lines(drop_invalid_utf8(bytes))) {
        if (to_lower_ascii(key) == "language" && !value.empty()) {
            expected = to_lower_ascii(value);
            break;
        }
    }
    const std::string code = read_config_lang(dir);
    FUZZ_CHECK(code == expected);
    FUZZ_CHECK(!code.empty() && trim(code) == code && to_lower_ascii(code) == code);
    FUZZ_CHECK(drop_invalid_utf8(code) == code);

    // The batch tools: the first language line even when empty, case kept; nothing for a file that
    // is not UTF-8.
    std::optional<std::string> remembered;
    if (drop_invalid_utf8(bytes) == bytes) {
        for (const auto& [key, value] : parse_key_value_lines(bytes)) {
            if (to_lower_ascii(key) == "language") {
                remembered = value;
                break;
            }
        }
    }
    FUZZ_CHECK(batchframe::_load_last_language(dir) == remembered);
    const std::string start = batchframe::start_language(remembered);
    FUZZ_CHECK(batchframe::is_language_code(start));

    // Written back, the code reads as itself in both tools.
    write_config_lang(dir, code);
    FUZZ_CHECK(read_config_lang(dir) == code);
    FUZZ_CHECK(batchframe::_load_last_language(dir) == std::optional<std::string>(code));
    return 0;
}
