// SPDX-License-Identifier: MIT
// A message names a file as the window does: display_text (no Qt, for the save path) gives the
// UTF-8 of Qt's own decoding of the name, checked on every name of one or two bytes and on
// longer names built from the bytes where UTF-8 decoding has its edges.
#include "showfile/path_text.h"
#include "userfiles/qt_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string qt_display(const std::string& bytes)
{
    return velkin::to_qstring(std::filesystem::path(bytes)).toStdString();
}

TEST(PathText, NamedCasesMatchQt)
{
    struct Row {
        const char* bytes;
        const char* shown;
    };
    const Row rows[] = {
        {"show.json", "show.json"},
        {"Sz\xC3\xA8ne.json", "Sz\xC3\xA8ne.json"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},                          // cut short at the end
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},          // a surrogate
        {"\xEF\xBB\xBF" "x", "x"},                                          // a leading mark dropped
        {"x\xEF\xBB\xBF", "x\xEF\xBB\xBF"},                                 // kept elsewhere
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.bytes);
        EXPECT_EQ(velkin::display_text(r.bytes), r.shown);
        EXPECT_EQ(velkin::display_text(r.bytes), qt_display(r.bytes));
    }
}

TEST(PathText, EveryShortNameMatchesQt)
{
    for (int a = 1; a < 256; ++a) {
        const std::string one(1, static_cast<char>(a));
        ASSERT_EQ(velkin::display_text(one), qt_display(one)) << a;
        for (int b = 1; b < 256; ++b) {
            const std::string two = one + static_cast<char>(b);
            ASSERT_EQ(velkin::display_text(two), qt_display(two)) << a << ' ' << b;
        }
    }
}

TEST(PathText, LongerNamesAtTheEdgesMatchQt)
{
    const std::vector<char> edges = {'a', '\x7F', '\x80', '\x8F', '\x90', '\x9F', '\xA0', '\xBF',
                                     '\xC0', '\xC2', '\xDF', '\xE0', '\xED', '\xEF', '\xBB', '\xF0',
                                     '\xF4', '\xF5', '\xFF'};
    std::string name(4, ' ');
    for (char a : edges)
        for (char b : edges)
            for (char c : edges)
                for (char d : edges) {
                    name[0] = a;
                    name[1] = b;
                    name[2] = c;
                    name[3] = d;
                    ASSERT_EQ(velkin::display_text(name), qt_display(name));
                    ASSERT_EQ(velkin::display_text("\xEF\xBB\xBF" + name),
                              qt_display("\xEF\xBB\xBF" + name));
                }
}

}  // namespace
