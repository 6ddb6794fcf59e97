// SPDX-License-Identifier: MIT
#include "cues/show_compare.h"

#include "cues/cue_list_search.h"
#include "cues/cue_name.h"
#include "cues/groups.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkin {

namespace {

// Compares two JSON documents and lists their differences as change records. The walk starts at
// both roots and descends through objects; where it meets the two cue lists, which it recognises
// by address, it aligns them and compares the paired cues member by member. Alignment works on
// content hashes, while same_content decides whether anything is reported, so the two must agree
// on what counts as equal. Records carry cue numbers from 1 in the new list, the old list's number
// for a removed cue, and 0 for anything outside the cues.
constexpr std::string_view TRANSITION_KEY = "transition";

std::uint64_t mix(std::uint64_t x) noexcept
{
    // splitmix64's finaliser: every input bit reaches every output bit.
    x += 0x9e3779b97f4a7c15ULL;
    // A shift-xor and a multiplication by an odd constant can both be undone, so two different
    // inputs never give the same result here.
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// std::hash promises equal results only within one run of the program, so these values serve for
// comparing in memory and must not be stored.
std::uint64_t text_hash(std::string_view text) noexcept
{
    return mix(std::hash<std::string_view>()(text));
}

bool same_integer(const json::Value& a, const json::Value& b)
{
    if (a.fits_int64() && b.fits_int64())
        return a.as_int64() == b.as_int64();
    // At least one side is outside the int64 range here. If only one is, the two differ; if both
    // are, their digits decide.
    return a.fits_int64() == b.fits_int64() && a.integer_text() == b.integer_text();
}

// Equality as data, not as arithmetic: 0.0 and -0.0 differ because their bits do, while any NaN
// equals any other NaN, so an unchanged NaN is not reported.
bool same_float(double a, double b) noexcept
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool is_group_key(std::string_view key) noexcept
{
    return std::find(GROUP_KEYS.begin(), GROUP_KEYS.end(), key) != GROUP_KEYS.end();
}

// Absent (nullptr) becomes nullopt, which stays distinct from a member that is present and holds
// JSON null.
std::optional<json::Value> copy_of(const json::Value* value)
{
    if (value == nullptr)
        return std::nullopt;
    return *value;
}

// Appends a record without checking that the values differ; callers test that first. A given
// `kind` overrides the one worked out from the two values.
void note(ChangeRecords& out, std::size_t cue, const std::string& label, std::string where,
          const json::Value* before, const json::Value* after, std::optional<ChangeKind> kind = {})
{
    std::optional<json::Value> old_value = copy_of(before);
    std::optional<json::Value> new_value = copy_of(after);
    // Has to come before the push_back, which moves both values away.
    const ChangeKind chosen = kind ? *kind : change_kind(old_value, new_value);
    out.push_back({cue, label, std::move(where), chosen, std::move(old_value), std::move(new_value)});
}

// Whole values: one record unless equal.
void compare_whole(std::string where, const json::Value* before, const json::Value* after,
                   std::size_t cue, const std::string& label, ChangeRecords& out)
{
    if (before == nullptr && after == nullptr)
        return;
    if (before != nullptr && after != nullptr && same_content(*before, *after))
        return;
    note(out, cue, label, std::move(where), before, after);
}

// Visits the members of two objects as pairs: those of `a` in its order (with b's or nullptr),
// then those only `b` has. The same position is tried first, so objects written in one order
// cost one look-up each.
template <typename Visit>
void member_pairs(const json::Object& a, const json::Object& b, Visit&& visit)
{
    // Counts the members both objects have. For a = {x, y} and b = {y, z} the loop visits x with
    // nullptr and y with its partner, leaving matched at 1 of 2, so the second pass runs and
    // visits z alone.
    std::size_t matched = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const json::Member& member = a.at(i);
        const json::Value* other = nullptr;
        if (i < b.size() && b.at(i).key() == member.key())
            other = &b.at(i).value;
        else
            other = b.find(member.key());
        if (other != nullptr)
            ++matched;
        visit(member.key(), &member.value, other);
    }
    // Every member of b has been paired, so the look-ups of the second pass can be skipped.
    if (matched == b.size())
        return;
    for (const json::Member& member : b)
        if (!a.contains(member.key()))
            visit(member.key(), nullptr, &member.value);
}

// "params" and "size" give "params.size"; the reserve makes room for exactly that length.
std::string joined(std::string_view prefix, std::string_view key)
{
    std::string where;
    where.reserve(prefix.size() + 1 + key.size());
    where += prefix;
    where += '.';
    where += key;
    return where;
}

// Objects member by member, anything else as a whole; the cue lists (by address) aligned.
void compare_outside(const std::string& where, const json::Value* before,
                     const json::Value* after, const json::Array* old_cues,
                     const json::Array* new_cues, const CueFilter& only, ChangeRecords& out);

// Declared ahead because compare_outside calls it, while its definition needs the alignment code
// further down.
void compare_cue_lists(const json::Array& before, const json::Array& after, const CueFilter& only,
                       ChangeRecords& out);

void compare_outside(const std::string& where, const json::Value* before,
                     const json::Value* after, const json::Array* old_cues,
                     const json::Array* new_cues, const CueFilter& only, ChangeRecords& out)
{
    // This test must come first: further down, an array is compared as one whole value. Addresses
    // are used because the cue list need not be at a fixed path. Both lists have to turn up at the
    // same path for the test to hold.
    if (before != nullptr && after != nullptr && old_cues != nullptr && new_cues != nullptr &&
        before->is_array() && after->is_array() && &before->as_array() == old_cues &&
        &after->as_array() == new_cues) {
        compare_cue_lists(*old_cues, *new_cues, only, out);
        return;
    }
    if (before != nullptr && after != nullptr && before->is_object() && after->is_object()) {
        // In the visitor `b` is the value before and `a` the value after, the reverse of the
        // parameter names in member_pairs. The path stays without a leading dot because the root's
        // is empty.
        member_pairs(before->as_object(), after->as_object(),
                     [&](std::string_view key, const json::Value* b, const json::Value* a) {
                         compare_outside(where.empty() ? std::string(key) : joined(where, key), b,
                                         a, old_cues, new_cues, only, out);
                     });
        return;
    }
    // The filter is checked only after the descent, so that the walk can still reach the cue
    // lists.
    if (only)
        return;  // only cues were asked for
    static const std::string NO_LABEL;
    // Cue 0 marks a difference outside the cue lists; cues_named skips such records.
    compare_whole(where, before, after, 0, NO_LABEL, out);
}

// ---- Aligning the cue lists -------------------------------------------------------------------

struct Pair {
    // At least one of the two is a real index; when both are, the cues are compared with each
    // other.
    std::size_t old_index;  // NONE: the cue was added
    std::size_t new_index;  // NONE: the cue was removed
};
constexpr std::size_t NONE = static_cast<std::size_t>(-1);

// The fewest cues added and removed to turn `a` into `b` (Myers' greedy walk), as the matched
// index pairs in order; nothing when more than `limit` cues would be added and removed. Each
// round keeps only its own diagonals, so memory grows with the square of the edits, not of the
// lists.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>>
matched_by_diff(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b,
                std::size_t limit)
{
    using Index = std::int64_t;
    // Signed, because the diagonal k = x - y goes negative when more cues are added than removed.
    const auto n = static_cast<Index>(a.size());
    const auto m = static_cast<Index>(b.size());
    const Index max_d = static_cast<Index>(std::min<std::size_t>(limit, a.size() + b.size()));
    // v[k] for k in -d-1..d+1 of the round under way; rounds[d] holds v as round d found it,
    // for k in -d..d, starting at round_start[d].
    std::vector<Index> v(static_cast<std::size_t>(2 * max_d + 3), 0);
    // Shifts diagonals to indexes from 0: with max_d = 2, k runs from -3 to 3 and lands on 0 to 6
    // of the 7 slots.
    const Index offset = max_d + 1;
    const auto at = [&](Index k) -> Index& { return v[static_cast<std::size_t>(offset + k)]; };
    std::vector<Index> rounds;
    std::vector<std::size_t> round_start;
    Index final_d = -1;
    // Round d finds how far d edits can reach on each diagonal, so the first round to reach the
    // end has the fewest. For a = A B C and b = A C, round 0 matches A and stops at x = 1; round 1
    // drops B on diagonal 1, matches C and ends, giving the pairs (0,0) and (2,1).
    for (Index d = 0; d <= max_d && final_d < 0; ++d) {
        // Each edit moves to a neighbouring diagonal, so after d edits k is odd or even as d is.
        for (Index k = -d; k <= d; k += 2) {
            // Coming from k + 1 adds a cue of b and keeps x; coming from k - 1 removes a cue of a
            // and moves x on by one. The outermost diagonals have one neighbour only, and a tie
            // goes to the removal. Round 0 reads at(1), which is still 0, and so starts at the
            // beginning.
            Index x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
            Index y = x - k;
            while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
                ++x;
                ++y;
            }
            at(k) = x;
            if (x >= n && y >= m) {
                final_d = d;
                break;
            }
        }
        // Round d stores 2d + 1 values, so the starts are 0, 1, 4, 9 and so on.
        round_start.push_back(rounds.size());
        for (Index k = -d; k <= d; ++k)
            rounds.push_back(at(k));
    }
    if (final_d < 0)
        return std::nullopt;
    // Valid for k from -d to d only. The walk back tests the two ends of a round first, so it
    // never asks for a diagonal outside the round before.
    const auto found = [&](Index d, Index k) {
        return rounds[round_start[static_cast<std::size_t>(d)] + static_cast<std::size_t>(k + d)];
    };
    std::vector<std::pair<std::size_t, std::size_t>> matched;
    Index x = n;
    Index y = m;
    for (Index d = final_d; d >= 0; --d) {
        const Index k = x - y;
        Index prev_x = 0;
        Index prev_y = 0;
        if (d > 0) {
            // Must make the same choice as the forward walk, ties included, or the path traced
            // back would not be the one that was found.
            const Index prev_k =
                (k == -d || (k != d && found(d - 1, k - 1) < found(d - 1, k + 1))) ? k + 1 : k - 1;
            prev_x = found(d - 1, prev_k);
            prev_y = prev_x - prev_k;
        }
        // The snake of this round, back to where its edit ended.
        const Index snake_x = d > 0 ? (x - y == prev_x - prev_y + 1 ? prev_x + 1 : prev_x) : 0;
        // Each step back along the diagonal is one matched pair. It stops where the round's edit
        // ended, since the edit itself matches nothing.
        while (x > snake_x) {
            --x;
            --y;
            matched.emplace_back(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
        }
        x = prev_x;
        y = prev_y;
    }
    // The pairs were collected from the end; align needs them in ascending order.
    std::reverse(matched.begin(), matched.end());
    return matched;
}

// Pairs the cues left over between two matched ones: all in order when the counts are equal, else
// those with the same name (the longest such sequence), the rest added and removed.
void pair_gap(const json::Array& before, const json::Array& after, std::size_t old_first,
              std::size_t old_last, std::size_t new_first, std::size_t new_last,
              std::vector<Pair>& pairs)
{
    // The ranges are half open: old_last and new_last are not part of the gap.
    const std::size_t k = old_last - old_first;
    const std::size_t m = new_last - new_first;
    // Equal counts are read as cues edited in place, so compare_cue reports their changed members
    // instead of a removal and an addition.
    if (k == m) {
        for (std::size_t i = 0; i < k; ++i)
            pairs.push_back({old_first + i, new_first + i});
        return;
    }
    std::vector<std::pair<std::size_t, std::size_t>> same_name;
    // The table of the longest common sequence of names; a gap too big for it pairs nothing.
    constexpr std::size_t MAX_TABLE = 1u << 22;
    if (k > 0 && m > 0 && (k + 1) * (m + 1) <= MAX_TABLE) {
        // Names are fetched once, since filling the table reads each of them many times. A cue
        // whose name is nullopt matches no other, not even another without a name.
        std::vector<std::optional<std::string>> old_names(k);
        std::vector<std::optional<std::string>> new_names(m);
        for (std::size_t i = 0; i < k; ++i)
            old_names[i] = cue_name_text(before[old_first + i]);
        for (std::size_t j = 0; j < m; ++j)
            new_names[j] = cue_name_text(after[new_first + j]);
        std::vector<std::uint32_t> table((k + 1) * (m + 1), 0);
        const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
            return table[i * (m + 1) + j];
        };
        // at(i, j) is the longest common sequence of the names from i and j onwards. It is filled
        // from the end, and the extra last row and column stay 0, so the walk below can run
        // forwards.
        for (std::size_t i = k; i-- > 0;)
            for (std::size_t j = m; j-- > 0;)
                at(i, j) = old_names[i] && old_names[i] == new_names[j]
                               ? at(i + 1, j + 1) + 1
                               : std::max(at(i + 1, j), at(i, j + 1));
        std::size_t i = 0;
        std::size_t j = 0;
        // Follows the table to one longest sequence. With old names A, B and new name B, at(1, 0)
        // = 1 beats at(0, 1) = 0, so A is passed over and B is paired as (1, 0).
        while (i < k && j < m) {
            if (old_names[i] && old_names[i] == new_names[j]) {
                same_name.emplace_back(i, j);
                ++i;
                ++j;
            } else if (at(i + 1, j) >= at(i, j + 1)) {
                ++i;
            } else {
                ++j;
            }
        }
    }
    std::size_t i = 0;
    std::size_t j = 0;
    // The indexes in same_name count from the start of the gap, hence the added old_first and
    // new_first. Before each match the skipped old cues go out as removed, then the skipped new
    // ones as added.
    for (const auto& [oi, nj] : same_name) {
        for (; i < oi; ++i)
            pairs.push_back({old_first + i, NONE});
        for (; j < nj; ++j)
            pairs.push_back({NONE, new_first + j});
        pairs.push_back({old_first + oi, new_first + nj});
        i = oi + 1;
        j = nj + 1;
    }
    // What follows the last match, or the whole gap when no names matched.
    for (; i < k; ++i)
        pairs.push_back({old_first + i, NONE});
    for (; j < m; ++j)
        pairs.push_back({NONE, new_first + j});
}

std::vector<Pair> align(const json::Array& before, const json::Array& after)
{
    std::vector<Pair> pairs;
    const std::size_t n = before.size();
    const std::size_t m = after.size();
    pairs.reserve(std::max(n, m));
    // With equal counts cue i is paired with cue i without any hashing, so two swapped cues show
    // up as two changed cues.
    if (n == m) {
        for (std::size_t i = 0; i < n; ++i)
            pairs.push_back({i, i});
        return pairs;
    }
    // Hashes let the diff compare single integers instead of whole cues. They only decide the
    // pairing: compare_cue still looks at the content of each pair.
    std::vector<std::uint64_t> old_hashes(n);
    std::vector<std::uint64_t> new_hashes(m);
    for (std::size_t i = 0; i < n; ++i)
        old_hashes[i] = content_hash(before[i]);
    for (std::size_t j = 0; j < m; ++j)
        new_hashes[j] = content_hash(after[j]);
    // The equal start and end are paired directly, which leaves the diff only the middle. If one
    // cue is inserted at index 2 of five different ones, head is 2, tail is 3, the old middle is
    // empty and the new middle holds just that cue.
    std::size_t head = 0;
    while (head < n && head < m && old_hashes[head] == new_hashes[head])
        ++head;
    std::size_t tail = 0;
    // Subtracting head keeps a cue from being paired twice: going from A to A A, head takes the
    // only old cue and the tail has to stay 0.
    while (tail < n - head && tail < m - head &&
           old_hashes[n - 1 - tail] == new_hashes[m - 1 - tail])
        ++tail;
    for (std::size_t i = 0; i < head; ++i)
        pairs.push_back({i, i});
    const std::vector<std::uint64_t> old_middle(old_hashes.begin() + static_cast<std::ptrdiff_t>(head),
                                                old_hashes.end() - static_cast<std::ptrdiff_t>(tail));
    const std::vector<std::uint64_t> new_middle(new_hashes.begin() + static_cast<std::ptrdiff_t>(head),
                                                new_hashes.end() - static_cast<std::ptrdiff_t>(tail));
    // Beyond this many cues added and removed, the middle is taken as one gap.
    constexpr std::size_t MAX_EDITS = 1000;
    // Too many edits give an empty list, so the loop below does nothing and the final pair_gap
    // receives the entire middle.
    std::vector<std::pair<std::size_t, std::size_t>> matched =
        matched_by_diff(old_middle, new_middle, MAX_EDITS).value_or(
            std::vector<std::pair<std::size_t, std::size_t>>{});
    // The first cues not yet paired, as indexes into the full lists; matched counts from head.
    std::size_t old_at = head;
    std::size_t new_at = head;
    for (const auto& [oi, nj] : matched) {
        pair_gap(before, after, old_at, head + oi, new_at, head + nj, pairs);
        pairs.push_back({head + oi, head + nj});
        old_at = head + oi + 1;
        new_at = head + nj + 1;
    }
    pair_gap(before, after, old_at, n - tail, new_at, m - tail, pairs);
    // Counts down to keep the pairs in list order: with n = 5 and tail = 2 the old indexes are 3,
    // then 4.
    for (std::size_t t = tail; t > 0; --t)
        pairs.push_back({n - t, m - t});
    return pairs;
}

void compare_cue_lists(const json::Array& before, const json::Array& after, const CueFilter& only,
                       ChangeRecords& out)
{
    for (const Pair& pair : align(before, after)) {
        if (pair.new_index == NONE) {
            // The filter chooses by index in the new list, and a removed cue has none there.
            if (only)
                continue;  // not a cue of the new list
            const json::Value& cue = before[pair.old_index];
            // The empty path says that the record is about the cue as a whole.
            note(out, pair.old_index + 1, cue_label(cue, pair.old_index), {}, &cue, nullptr);
            continue;
        }
        // From here on the cue goes by its place and label in the new list, also when it had
        // another place in the old one.
        const json::Value& cue = after[pair.new_index];
        if (only && !only(pair.new_index, cue))
            continue;
        if (pair.old_index == NONE)
            note(out, pair.new_index + 1, cue_label(cue, pair.new_index), {}, nullptr, &cue);
        else
            compare_cue(before[pair.old_index], cue, pair.new_index, out);
    }
}

}  // namespace

bool same_content(const json::Value& a, const json::Value& b)
{
    // Types are compared before values, so the integer 1 and the floating 1.0 are different
    // content.
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case json::Type::null:
        return true;
    case json::Type::boolean:
        return a.as_bool() == b.as_bool();
    case json::Type::integer:
        return same_integer(a, b);
    case json::Type::floating:
        return same_float(a.as_double(), b.as_double());
    case json::Type::string:
        return a.as_string() == b.as_string();
    case json::Type::array: {
        const json::Array& x = a.as_array();
        const json::Array& y = b.as_array();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!same_content(x[i], y[i]))
                return false;
        return true;
    }
    case json::Type::object: {
        const json::Object& x = a.as_object();
        const json::Object& y = b.as_object();
        // Equal sizes also make y.at(i) valid for every i of x. Member order is ignored: a key not
        // found at the same position is looked up.
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const json::Member& member = x.at(i);
            const json::Value* other = y.at(i).key() == member.key() ? &y.at(i).value
                                                                     : y.find(member.key());
            if (other == nullptr || !same_content(member.value, *other))
                return false;
        }
        return true;
    }
    }
    return false;
}

// Values that same_content calls equal must hash alike, or unchanged cues would not be matched.
// That is why the integer cases split in the same way, every NaN is hashed as one value and object
// members count in any order.
std::uint64_t content_hash(const json::Value& value)
{
    switch (value.type()) {
    case json::Type::null:
        return mix(1);
    case json::Type::boolean:
        return mix(value.as_bool() ? 3 : 2);
    case json::Type::integer:
        if (value.fits_int64())
            return mix(static_cast<std::uint64_t>(value.as_int64()) ^ 0x4000);
        return text_hash(value.integer_text()) ^ 0x4001;
    case json::Type::floating: {
        const double d = value.as_double();
        return mix(std::isnan(d) ? 0x7ff8000000000000ULL : std::bit_cast<std::uint64_t>(d)) ^ 5;
    }
    case json::Type::string:
        return text_hash(value.as_string()) ^ 6;
    case json::Type::array: {
        std::uint64_t h = mix(7);
        // Each step feeds the hash so far into the next, so the order of the elements counts, as
        // it does in same_content.
        for (const json::Value& element : value.as_array())
            h = mix(h ^ content_hash(element));
        return h;
    }
    case json::Type::object: {
        // A sum of the members' hashes: the same in any order.
        std::uint64_t h = mix(8 + value.as_object().size());
        // Key and value are mixed together before the sum. Otherwise {a: 1, b: 2} and {a: 2, b: 1}
        // would add up to the same hash.
        for (const json::Member& member : value.as_object())
            h += mix(text_hash(member.key()) * 31 + content_hash(member.value));
        return h;
    }
    }
    return 0;
}

// An array at show.patternCue wins; only without one is the document searched. The result points
// into the document instead of copying the list, as compare_outside needs its address, and is
// nullptr when no list is found.
const json::Array* compared_cue_list(const json::Value& document)
{
    if (const json::Value* show = document.find("show"); show != nullptr && show->is_object())
        if (const json::Value* cues = show->find("patternCue"); cues != nullptr && cues->is_array())
            return &cues->as_array();
    // The search never changes the document; it takes it as changeable for its result.
    const std::optional<CueList> found = find_cue_list(const_cast<json::Value&>(document));
    return found ? found->cues : nullptr;
}

// Expects a pair already known to differ or to have one side missing, as compare_cue passes it.
void compare_cue_member(std::string_view key, const json::Value* before, const json::Value* after,
                        std::size_t cue, const std::string& label, ChangeRecords& out)
{
    const bool both_objects = before != nullptr && after != nullptr && before->is_object() &&
                              after->is_object();
    // Blocks present on both sides are reported field by field, so one changed field gives one
    // record such as "params.size" and not the entire block.
    if (both_objects && (is_group_key(key) || key == TRANSITION_KEY)) {
        member_pairs(before->as_object(), after->as_object(),
                     [&](std::string_view field, const json::Value* b, const json::Value* a) {
                         if (b != nullptr && a != nullptr && same_content(*b, *a))
                             return;
                         note(out, cue, label, joined(key, field), b, a);
                     });
        return;
    }
    // A group block that was absent or null and is now an object gives a single record of its own
    // kind, not one for each field. A new transition is not a group and goes to compare_whole.
    if (is_group_key(key) && after != nullptr && after->is_object() &&
        (before == nullptr || before->is_null())) {
        note(out, cue, label, std::string(key), before, after, ChangeKind::block_created);
        return;
    }
    compare_whole(std::string(key), before, after, cue, label, out);
}

// `index` counts from 0 in the new list; the records carry index + 1.
void compare_cue(const json::Value& before, const json::Value& after, std::size_t index,
                 ChangeRecords& out)
{
    // A list element may be something other than an object. It has no members to walk, so it is
    // reported whole, with an empty path.
    if (!before.is_object() || !after.is_object()) {
        if (!same_content(before, after))
            note(out, index + 1, cue_label(after, index), {}, &before, &after);
        return;
    }
    // The label is made once the cue turns out to differ.
    std::optional<std::string> label;
    member_pairs(before.as_object(), after.as_object(),
                 [&](std::string_view key, const json::Value* b, const json::Value* a) {
                     if (b != nullptr && a != nullptr && same_content(*b, *a))
                         return;
                     if (!label)
                         label = cue_label(after, index);
                     compare_cue_member(key, b, a, index + 1, *label, out);
                 });
}

// An empty `only` reports everything; with a filter, only cues of the new list that it accepts
// appear. Roots that are not both objects are compared as one value with an empty path.
ChangeRecords compare_shows(const json::Value& before, const json::Value& after,
                            const CueFilter& only)
{
    ChangeRecords out;
    compare_outside({}, &before, &after, compared_cue_list(before), compared_cue_list(after), only,
                    out);
    return out;
}

// Removed cues are counted apart because their numbers belong to the old list: a removed cue 3 and
// a changed cue 3 are two cues. With two changes in cue 3, one in cue 5 and old cue 3 removed, the
// result is 1 + 2 = 3.
std::size_t cues_named(const ChangeRecords& records)
{
    std::vector<std::size_t> cues;
    std::size_t removed = 0;
    for (const ChangeRecord& record : records) {
        if (record.cue == 0)
            continue;
        // The empty path tells a removed cue from a member removed inside a cue, which has a path
        // and counts under the cue's new number.
        if (record.where.empty() && record.kind == ChangeKind::removed)
            ++removed;  // numbered in the old list
        else if (cues.empty() || cues.back() != record.cue)
            cues.push_back(record.cue);
    }
    // The loop drops only repeats that follow each other; sorting lets unique find the rest,
    // whatever order the records came in.
    std::sort(cues.begin(), cues.end());
    return removed + static_cast<std::size_t>(std::unique(cues.begin(), cues.end()) - cues.begin());
}

}  // namespace velkin
