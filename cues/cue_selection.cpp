// SPDX-License-Identifier: MIT
#include "cues/cue_selection.h"

#include "cues/cue_name.h"
#include "cues/user_text.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <utility>

namespace velkin {

namespace {

// Parses the typed cue numbers and name pattern into a CueSelection and answers which cues of a
// list it selects. parse_cue_selection() stops at the first bad entry with an error and its
// position, or leaves sorted ranges that neither overlap nor touch, and a pattern already case
// folded. selects_number() and selected_indices() rely on that order, and name_matches() folds a
// name the same way for glob matching. Numbers count from 1, indices into the array from 0.
// OPEN_END marks a range without an upper end.
constexpr std::size_t OPEN_END = std::numeric_limits<std::size_t>::max();

// The characters whose Unicode case folding is more than one character (the "F" entries of the
// Unicode case folding data); every other character folds as QChar::toCaseFolded says.
struct FullFolding {
    char32_t from;
    std::array<char32_t, 3> to;  // unused places hold 0
};

// Must stay sorted by from with no duplicates, since append_folded() searches it by halving.
constexpr FullFolding FULL_FOLDINGS[] = {
    {0x00DF, {0x0073, 0x0073}},
    {0x0130, {0x0069, 0x0307}},
    {0x0149, {0x02BC, 0x006E}},
    {0x01F0, {0x006A, 0x030C}},
    {0x0390, {0x03B9, 0x0308, 0x0301}},
    {0x03B0, {0x03C5, 0x0308, 0x0301}},
    {0x0587, {0x0565, 0x0582}},
    {0x1E96, {0x0068, 0x0331}},
    {0x1E97, {0x0074, 0x0308}},
    {0x1E98, {0x0077, 0x030A}},
    {0x1E99, {0x0079, 0x030A}},
    {0x1E9A, {0x0061, 0x02BE}},
    {0x1E9E, {0x0073, 0x0073}},
    {0x1F50, {0x03C5, 0x0313}},
    {0x1F52, {0x03C5, 0x0313, 0x0300}},
    {0x1F54, {0x03C5, 0x0313, 0x0301}},
    {0x1F56, {0x03C5, 0x0313, 0x0342}},
    {0x1F80, {0x1F00, 0x03B9}},
    {0x1F81, {0x1F01, 0x03B9}},
    {0x1F82, {0x1F02, 0x03B9}},
    {0x1F83, {0x1F03, 0x03B9}},
    {0x1F84, {0x1F04, 0x03B9}},
    {0x1F85, {0x1F05, 0x03B9}},
    {0x1F86, {0x1F06, 0x03B9}},
    {0x1F87, {0x1F07, 0x03B9}},
    {0x1F88, {0x1F00, 0x03B9}},
    {0x1F89, {0x1F01, 0x03B9}},
    {0x1F8A, {0x1F02, 0x03B9}},
    {0x1F8B, {0x1F03, 0x03B9}},
    {0x1F8C, {0x1F04, 0x03B9}},
    {0x1F8D, {0x1F05, 0x03B9}},
    {0x1F8E, {0x1F06, 0x03B9}},
    {0x1F8F, {0x1F07, 0x03B9}},
    {0x1F90, {0x1F20, 0x03B9}},
    {0x1F91, {0x1F21, 0x03B9}},
    {0x1F92, {0x1F22, 0x03B9}},
    {0x1F93, {0x1F23, 0x03B9}},
    {0x1F94, {0x1F24, 0x03B9}},
    {0x1F95, {0x1F25, 0x03B9}},
    {0x1F96, {0x1F26, 0x03B9}},
    {0x1F97, {0x1F27, 0x03B9}},
    {0x1F98, {0x1F20, 0x03B9}},
    {0x1F99, {0x1F21, 0x03B9}},
    {0x1F9A, {0x1F22, 0x03B9}},
    {0x1F9B, {0x1F23, 0x03B9}},
    {0x1F9C, {0x1F24, 0x03B9}},
    {0x1F9D, {0x1F25, 0x03B9}},
    {0x1F9E, {0x1F26, 0x03B9}},
    {0x1F9F, {0x1F27, 0x03B9}},
    {0x1FA0, {0x1F60, 0x03B9}},
    {0x1FA1, {0x1F61, 0x03B9}},
    {0x1FA2, {0x1F62, 0x03B9}},
    {0x1FA3, {0x1F63, 0x03B9}},
    {0x1FA4, {0x1F64, 0x03B9}},
    {0x1FA5, {0x1F65, 0x03B9}},
    {0x1FA6, {0x1F66, 0x03B9}},
    {0x1FA7, {0x1F67, 0x03B9}},
    {0x1FA8, {0x1F60, 0x03B9}},
    {0x1FA9, {0x1F61, 0x03B9}},
    {0x1FAA, {0x1F62, 0x03B9}},
    {0x1FAB, {0x1F63, 0x03B9}},
    {0x1FAC, {0x1F64, 0x03B9}},
    {0x1FAD, {0x1F65, 0x03B9}},
    {0x1FAE, {0x1F66, 0x03B9}},
    {0x1FAF, {0x1F67, 0x03B9}},
    {0x1FB2, {0x1F70, 0x03B9}},
    {0x1FB3, {0x03B1, 0x03B9}},
    {0x1FB4, {0x03AC, 0x03B9}},
    {0x1FB6, {0x03B1, 0x0342}},
    {0x1FB7, {0x03B1, 0x0342, 0x03B9}},
    {0x1FBC, {0x03B1, 0x03B9}},
    {0x1FC2, {0x1F74, 0x03B9}},
    {0x1FC3, {0x03B7, 0x03B9}},
    {0x1FC4, {0x03AE, 0x03B9}},
    {0x1FC6, {0x03B7, 0x0342}},
    {0x1FC7, {0x03B7, 0x0342, 0x03B9}},
    {0x1FCC, {0x03B7, 0x03B9}},
    {0x1FD2, {0x03B9, 0x0308, 0x0300}},
    {0x1FD3, {0x03B9, 0x0308, 0x0301}},
    {0x1FD6, {0x03B9, 0x0342}},
    {0x1FD7, {0x03B9, 0x0308, 0x0342}},
    {0x1FE2, {0x03C5, 0x0308, 0x0300}},
    {0x1FE3, {0x03C5, 0x0308, 0x0301}},
    {0x1FE4, {0x03C1, 0x0313}},
    {0x1FE6, {0x03C5, 0x0342}},
    {0x1FE7, {0x03C5, 0x0308, 0x0342}},
    {0x1FF2, {0x1F7C, 0x03B9}},
    {0x1FF3, {0x03C9, 0x03B9}},
    {0x1FF4, {0x03CE, 0x03B9}},
    {0x1FF6, {0x03C9, 0x0342}},
    {0x1FF7, {0x03C9, 0x0342, 0x03B9}},
    {0x1FFC, {0x03C9, 0x03B9}},
    {0xFB00, {0x0066, 0x0066}},
    {0xFB01, {0x0066, 0x0069}},
    {0xFB02, {0x0066, 0x006C}},
    {0xFB03, {0x0066, 0x0066, 0x0069}},
    {0xFB04, {0x0066, 0x0066, 0x006C}},
    {0xFB05, {0x0073, 0x0074}},
    {0xFB06, {0x0073, 0x0074}},
    {0xFB13, {0x0574, 0x0576}},
    {0xFB14, {0x0574, 0x0565}},
    {0xFB15, {0x0574, 0x056B}},
    {0xFB16, {0x057E, 0x0576}},
    {0xFB17, {0x0574, 0x056D}},
};

void append_folded(std::u32string& out, char32_t c)
{
    // lower_bound() gives the first entry not below c, which may belong to a later character, so
    // the entry is compared with c again.
    const auto* found = std::lower_bound(
        std::begin(FULL_FOLDINGS), std::end(FULL_FOLDINGS), c,
        [](const FullFolding& folding, char32_t code) { return folding.from < code; });
    if (found != std::end(FULL_FOLDINGS) && found->from == c) {
        // U+00DF appends two letters s and skips the third place; U+0390 uses all three places.
        for (char32_t part : found->to)
            if (part != 0)
                out += part;
        return;
    }
    out += QChar::toCaseFolded(c);
}

bool is_ascii(std::string_view text)
{
    // The cast matters where char is signed: there a byte such as 0xC3 is negative and would pass
    // as below 0x80. Empty text counts as ASCII.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char32_t ascii_folded(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char32_t>(c - 'A' + 'a') : static_cast<char32_t>(c);
}

// Below U+0300 no character combines with another, and each one folded alone is already what
// decomposing, folding and composing give; most names beyond ASCII (German, French, Spanish)
// stay there. True with `out` filled when the whole text does (and is valid UTF-8).
bool fold_below_combining_marks(std::string_view utf8, std::u32string& out)
{
    constexpr char32_t FIRST_COMBINING_MARK = 0x300;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        char32_t c = lead;
        if (lead >= 0x80) {
            // Two bytes at most below U+0300: C2..CB and one continuation byte.
            if (lead < 0xC2 || lead > 0xCB || at + 1 >= utf8.size() ||
                (static_cast<unsigned char>(utf8[at + 1]) & 0xC0) != 0x80)
                return false;
            // The two bytes C3 BC of U+00FC give (0x03 << 6) | 0x3C = 0xFC.
            c = (static_cast<char32_t>(lead & 0x1F) << 6) |
                (static_cast<unsigned char>(utf8[at + 1]) & 0x3F);
            ++at;
        }
        ++at;
        if (c >= FIRST_COMBINING_MARK)
            return false;
        append_folded(out, c);
        // A few fold into a letter and a combining mark (U+01F0 into j and a caron), which
        // composing may join again: those take the whole way.
        if (QChar::isMark(out.back()))
            return false;
    }
    return true;
}

// The text case folded and composed, so that spellings equal without regard to case (and
// canonically equivalent ones) come out the same. ASCII folds to ASCII and needs no composing.
std::u32string folded(std::string_view utf8)
{
    std::u32string out;
    if (is_ascii(utf8)) {
        out.reserve(utf8.size());
        for (char c : utf8)
            out += ascii_folded(c);
        return out;
    }
    out.reserve(utf8.size());
    if (fold_below_combining_marks(utf8, out))
        return out;
    // The quick pass may have appended part of the text before it gave up.
    out.clear();
    // Decomposing first lets a letter with its accent as one character and the same letter
    // followed by a combining accent fold alike. fromUtf8() puts U+FFFD in place of invalid bytes,
    // so such a name can still be matched by its other characters.
    const QString decomposed =
        QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
            .normalized(QString::NormalizationForm_D);
    // Whole code points, not UTF-16 units, so a letter beyond U+FFFF is folded as one character.
    for (char32_t c : decomposed.toStdU32String())
        append_folded(out, c);
    // Composing again makes ? count an accented letter once: e followed by U+0301 becomes U+00E9.
    return QString::fromUcs4(out.data(), static_cast<qsizetype>(out.size()))
        .normalized(QString::NormalizationForm_C)
        .toStdU32String();
}

// Glob matching of the whole text: after a mismatch the last * takes one more character.
template <typename Text>
bool glob_matches(std::u32string_view pattern, const Text& text, std::size_t size)
{
    // p and t are the next places in pattern and text; star is the last * seen and resume the text
    // place where its run ends so far. Pattern a*c on abcc: the * is noted with resume 1, b fails
    // against c and resume becomes 2, c matches but text is left over, so resume becomes 3, and
    // the last c ends both. Earlier stars need no second try, as a later * can take whatever they
    // would leave.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::u32string_view::npos;
    std::size_t resume = 0;
    while (t < size) {
        if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text(t))) {
            ++p;
            ++t;
        } else if (star != std::u32string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up; stars left over match the empty string, so intro* matches intro.
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    return p == pattern.size();
}

// Characters from 1 up to the byte offset (UTF-8 continuation bytes do not start one).
std::size_t character_position(std::string_view text, std::size_t offset)
{
    // For the x in "ä,x" the offset is 3: two of the bytes before it start characters, so the
    // position is 3.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ++characters;
    return characters + 1;
}

struct Number {
    std::size_t value = 0;
    std::optional<CueSelectionProblem> problem;
};

Number read_number(std::string_view digits)
{
    // from_chars() alone would stop at the first other character and accept 12a as 12. A dash can
    // only come from the part after the first one: 1-2-3 is read as 1 and 2-3 and reported as no
    // range.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                       [](char c) { return c >= '0' && c <= '9'; }))
        return {0, digits.find('-') != std::string_view::npos ? CueSelectionProblem::not_a_range
                                                              : CueSelectionProblem::not_a_number};
    Number number;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number.value);
    // Checked before zero, because from_chars() leaves the value at 0 when the number does not
    // fit. OPEN_END itself is refused, as it would read as an open range.
    if (ec == std::errc::result_out_of_range || number.value == OPEN_END)
        number.problem = CueSelectionProblem::too_large;
    else if (number.value == 0)
        number.problem = CueSelectionProblem::zero;
    return number;
}

}  // namespace

std::string english_message(const CueSelectionError& error)
{
    const std::string where =
        "'" + error.entry + "' at position " + std::to_string(error.position);
    switch (error.problem) {
    case CueSelectionProblem::empty_entry:
        return "an empty entry at position " + std::to_string(error.position) +
               ": two commas in a row, or a comma at the start or the end";
    case CueSelectionProblem::not_a_number:
        return where + " is no cue number: write numbers and ranges like 1-40, 55, 60-";
    case CueSelectionProblem::zero:
        return where + ": cue numbers count from 1";
    case CueSelectionProblem::reversed:
        return where + " runs backwards: write the smaller number first";
    case CueSelectionProblem::not_a_range:
        return where + " is no range: write FROM-TO, or FROM- up to the last cue";
    case CueSelectionProblem::too_large:
        return where + " is too large for a cue number";
    }
    return where;
}

std::string_view message_key(CueSelectionProblem problem)
{
    switch (problem) {
    case CueSelectionProblem::empty_entry: return "cue_selection_error_empty";
    case CueSelectionProblem::not_a_number: return "cue_selection_error_not_a_number";
    case CueSelectionProblem::zero: return "cue_selection_error_zero";
    case CueSelectionProblem::reversed: return "cue_selection_error_reversed";
    case CueSelectionProblem::not_a_range: return "cue_selection_error_not_a_range";
    case CueSelectionProblem::too_large: return "cue_selection_error_too_large";
    }
    return "cue_selection_error_not_a_number";
}

ParsedCueSelection parse_cue_selection(std::string_view numbers, std::string_view name_pattern)
{
    ParsedCueSelection parsed;
    CueSelection selection;
    // Fills only the error; parsed.selection is assigned at the very end, so a failed parse passes
    // on none of the ranges read before.
    const auto fail = [&](CueSelectionProblem problem, std::string_view entry, std::size_t offset) {
        parsed.error = CueSelectionError{problem, std::string(entry),
                                         character_position(numbers, offset)};
        return parsed;
    };

    // Blank numbers leave all_numbers_ as it was made and do not count as an empty entry.
    if (!trim_space(numbers).empty()) {
        selection.all_numbers_ = false;
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = numbers.find(',', start);
            const std::size_t end = comma == std::string_view::npos ? numbers.size() : comma;
            const std::string_view entry = trim_space(numbers.substr(start, end - start));
            if (entry.empty()) {
                // Named by the comma that ends it, or for a comma at the very end by that comma.
                const std::size_t at = comma != std::string_view::npos ? comma : start - 1;
                // In "1,,3" the empty entry ends at the comma at offset 2, reported as position 3.
                // In "1,2," no comma follows, start is 4, and the comma at offset 3 gives position
                // 4. start is at least 1 in that case, since wholly blank text was handled above.
                return fail(CueSelectionProblem::empty_entry, {}, at);
            }
            // entry is a view into numbers, so the difference of the pointers is its offset after
            // trimming.
            const std::size_t offset = static_cast<std::size_t>(entry.data() - numbers.data());
            CueSelection::Range range;
            const std::size_t dash = entry.find('-');
            if (dash == std::string_view::npos) {
                const Number number = read_number(entry);
                if (number.problem)
                    return fail(*number.problem, entry, offset);
                range = {number.value, number.value};
            } else {
                const std::string_view from = trim_space(entry.substr(0, dash));
                const std::string_view to = trim_space(entry.substr(dash + 1));
                if (from.empty())
                    return fail(CueSelectionProblem::not_a_range, entry, offset);
                const Number first = read_number(from);
                if (first.problem)
                    return fail(*first.problem, entry, offset);
                // Stays open when nothing follows the dash, as in 60-.
                range = {first.value, OPEN_END};
                if (!to.empty()) {
                    const Number last = read_number(to);
                    if (last.problem)
                        return fail(*last.problem, entry, offset);
                    if (last.value < first.value)
                        return fail(CueSelectionProblem::reversed, entry, offset);
                    range.last = last.value;
                }
            }
            selection.ranges_.push_back(range);
            // Built before the sort, so the text keeps the order typed: " 9 - 12 ,3" becomes
            // "9-12, 3".
            if (!selection.numbers_text_.empty())
                selection.numbers_text_ += ", ";
            if (dash == std::string_view::npos) {
                selection.numbers_text_ += entry;
            } else {
                selection.numbers_text_ += trim_space(entry.substr(0, dash));
                selection.numbers_text_ += '-';
                selection.numbers_text_ += trim_space(entry.substr(dash + 1));
            }
            if (comma == std::string_view::npos)
                break;
            start = comma + 1;
        }
        std::sort(selection.ranges_.begin(), selection.ranges_.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<CueSelection::Range> merged;
        for (const CueSelection::Range& range : selection.ranges_) {
            // OPEN_END is tested first, as adding 1 to it would wrap to 0. The + 1 also joins
            // neighbours: 5-9, 1-3, 4 sorts to 1-3, 4, 5-9 and ends as 1-9. Taking the larger end
            // keeps 1-10 whole when 2-3 follows.
            if (!merged.empty() && (merged.back().last == OPEN_END ||
                                    range.first <= merged.back().last + 1))
                merged.back().last = std::max(merged.back().last, range.last);
            else
                merged.push_back(range);
        }
        selection.ranges_ = std::move(merged);
    }

    selection.name_pattern_ = std::string(trim_space(name_pattern));
    selection.folded_pattern_ = folded(selection.name_pattern_);
    // True for an empty pattern as well as for * or **, since all_of() holds for no characters.
    selection.any_name_ = std::all_of(selection.folded_pattern_.begin(),
                                      selection.folded_pattern_.end(),
                                      [](char32_t c) { return c == U'*'; });
    parsed.selection = std::move(selection);
    return parsed;
}

bool CueSelection::selects_number(std::size_t number) const
{
    if (all_numbers_)
        return true;
    // Finds the first range starting after number, so the one before it is the only range that can
    // hold it. With 1-40, 55, 60- and number 57 that is 55, whose end is too small; number 0 has
    // no range before it.
    const auto after = std::upper_bound(ranges_.begin(), ranges_.end(), number,
                                        [](std::size_t n, const Range& range) {
                                            return n < range.first;
                                        });
    return after != ranges_.begin() && number <= std::prev(after)->last;
}

bool CueSelection::name_matches(const json::Value& element) const
{
    // Skips the name altogether, so elements that are not objects pass here too.
    if (any_name_)
        return true;
    const json::Value* source = element.is_object() ? cue_name_source(element) : nullptr;
    // Declared outside the branch because name may point into it until the match is done.
    std::string owned;
    std::string_view name;
    if (source != nullptr && source->is_string()) {
        name = source->as_string();
    } else if (source != nullptr) {
        // A name without writable text is matched as empty, like a missing one: a pattern such as
        // ? refuses it.
        owned = cue_name_text(element).value_or(std::string());
        name = owned;
    }
    // Folds each character as it is compared, so an ASCII name needs no folded copy.
    if (is_ascii(name))
        return glob_matches(folded_pattern_, [&](std::size_t i) { return ascii_folded(name[i]); },
                            name.size());
    const std::u32string text = folded(name);
    return glob_matches(folded_pattern_, [&](std::size_t i) { return text[i]; }, text.size());
}

bool CueSelection::selects(std::size_t index, const json::Value& element) const
{
    return selects_number(index + 1) && name_matches(element);
}

std::vector<std::size_t> CueSelection::selected_indices(const json::Array& cues) const
{
    std::vector<std::size_t> indices;
    const std::size_t size = cues.size();
    if (all_numbers_) {
        indices.reserve(any_name_ ? size : 0);
        for (std::size_t i = 0; i < size; ++i)
            if (name_matches(cues[i]))
                indices.push_back(i);
        return indices;
    }
    for (const Range& range : ranges_) {
        // The ranges are sorted, so the rest start beyond the list too.
        if (range.first > size)
            break;
        // Cuts OPEN_END and any end past the list down to the last cue. As ranges do not overlap,
        // the indices come out ascending and without duplicates.
        const std::size_t last = std::min(range.last, size);
        for (std::size_t number = range.first; number <= last; ++number)
            if (name_matches(cues[number - 1]))
                indices.push_back(number - 1);
    }
    return indices;
}

std::size_t CueSelection::count(const json::Array& cues) const
{
    if (is_all())
        return static_cast<std::size_t>(std::count_if(
            cues.begin(), cues.end(), [](const json::Value& cue) { return cue.is_object(); }));
    std::size_t selected = 0;
    // selected_indices() can return elements that are not objects; they are not counted as cues.
    for (std::size_t i : selected_indices(cues))
        if (cues[i].is_object())
            ++selected;
    return selected;
}

bool CueSelection::finds_no_cue(const json::Array* cues) const
{
    // A selection that limits nothing does not count as finding no cue, even when the list is
    // missing or empty.
    if (is_all())
        return false;
    return cues == nullptr || count(*cues) == 0;
}

std::string CueSelection::description() const
{
    // Both parts together read like 1-40, 55 · "Intro*"; with both blank the text is empty.
    std::string text = numbers_text_;
    if (!name_pattern_.empty()) {
        if (!text.empty())
            text += " \u00b7 ";
        text += '"' + name_pattern_ + '"';
    }
    return text;
}

}  // namespace velkin
