// SPDX-License-Identifier: MIT
// The batch frame's part of the cue selection: its row, its status text and its refusals.
#include "batch_frame.h"

#include "desktop/cue_selection_row.h"

#include <utility>

namespace velkin::batchframe {

// Ties the cue selection row to the frame and judges what was typed there. Whenever the row
// reports a change, the parsed result goes into selection_ before cue_selection_changed runs, so
// that call already sees the new selection. The status text and the refusal before an action both
// read selection_ and test for a parse error first. The row must be built before it can be
// translated.
void BatchToolFrame::build_cue_selection()
{
    // A column beside the tool's other settings: the window gets no taller.
    row_cue_selection = new CueSelectionRow(Qt::Vertical, settings_area());
    connect(row_cue_selection, &CueSelectionRow::changed, this, [this] {
        selection_ = row_cue_selection->parsed();
        cue_selection_changed();
    });
}

void BatchToolFrame::translate_cue_selection(MnemonicAssigner& mnemonics)
{
    row_cue_selection->set_texts(mnemonics, tq("cue_selection_label"), tq("cue_selection_tooltip"),
                                 tq("cue_name_label"), tq("cue_name_tooltip"));
}

namespace {

NamedValues error_values(const CueSelectionError& error)
{
    return {{"entry", error.entry}, {"position", error.position}};
}

}  // namespace

BatchToolFrame::SelectionStatus BatchToolFrame::cue_selection_status(const json::Array* cues) const
{
    // A parse error is reported even when no show is loaded. Its own message is translated first
    // and then inserted into the status sentence as a value.
    if (!selection_.ok())
        return {tq("cue_selection_invalid_status",
                   {{"error", t(message_key(selection_.error->problem),
                                error_values(*selection_.error))}}),
                true, {}};
    if (cues == nullptr || selection_.selection.is_all())
        return {};
    // The cues among the selected elements, as CueSelection::count counts them.
    std::vector<std::size_t> indexes = selection_.selection.selected_indices(*cues);
    // An element that is no object can be selected but is not counted: for indexes 0, 1, 2 with a
    // null at 1, selected is 2, while the returned indexes still hold all three. The total counts
    // every element of the list.
    std::size_t selected = 0;
    for (std::size_t index : indexes)
        selected += (*cues)[index].is_object() ? 1 : 0;
    if (selected == cues->size())
        return {};
    return {tq("cue_selection_status", {{"selected", selected}, {"total", cues->size()}}), false,
            std::move(indexes)};
}

bool BatchToolFrame::require_usable_selection(const json::Array* cues)
{
    if (!selection_.ok()) {
        desktop().error(this, tq("msg_error_selection_title"),
                        tq("msg_error_selection_body",
                           {{"error", t(message_key(selection_.error->problem),
                                        error_values(*selection_.error))}}));
        return false;
    }
    // Asked only once the entry has parsed. Both refusals show their own dialog, so a caller that
    // gets false can just stop.
    if (selection_.selection.finds_no_cue(cues)) {
        desktop().error(this, tq("msg_error_selection_title"),
                        tq("msg_error_selection_no_cue",
                           {{"selection", selection_.selection.description()}}));
        return false;
    }
    return true;
}

}  // namespace velkin::batchframe
