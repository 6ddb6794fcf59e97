// SPDX-License-Identifier: MIT
// The "Cues" row of every tool's settings area: the two texts of the cue selection (cue numbers
// and name pattern, see cue_selection.h) and a status at its right.
//
// Data flow: typing in either entry emits changed(); the window then asks parsed() for the
// selection (or the error of its numbers) and shows what it means in its own way: blockstamp in
// its preview, timewright above its overview, slotshuffle in this row's status. The row holds no
// selection of its own; parsed() reads the entries as they stand.
#pragma once

#include "cues/cue_selection.h"

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace velkin {

class MnemonicAssigner;

// Shows a status of the selection in the label, hidden while the text is empty; a problem (numbers
// that cannot be read) in red. The Cues row's own status and the line above timewright's overview
// look alike.
void show_selection_status(QLabel& label, const QString& text, bool problem);

class CueSelectionRow final : public QWidget {
    Q_OBJECT
public:
    // Horizontal: captions and entries on one line, the status after them. Vertical: a line per
    // entry, its caption before it, the status below (for a column beside other settings).
    explicit CueSelectionRow(Qt::Orientation orientation, QWidget* parent = nullptr);

    // The two captions (each given its mnemonic by `mnemonics`, in the row's order) and the
    // tooltips that show the syntax by example; the entries are announced under their captions.
    void set_texts(MnemonicAssigner& mnemonics, const QString& numbers_caption,
                   const QString& numbers_tooltip, const QString& name_caption,
                   const QString& name_tooltip);

    // The selection the entries make, or the error of the numbers.
    ParsedCueSelection parsed() const;

    // A short text at the row's right, hidden while empty; a problem shows in red.
    void set_status(const QString& text, bool problem = false);
    QString status() const;

    QLineEdit* numbers_entry() const { return entry_cues; }
    QLineEdit* name_entry() const { return entry_cue_name; }

signals:
    void changed();

private:
    QLabel* lbl_cues = nullptr;
    QLineEdit* entry_cues = nullptr;
    QLabel* lbl_cue_name = nullptr;
    QLineEdit* entry_cue_name = nullptr;
    QLabel* lbl_cue_status = nullptr;
};

}  // namespace velkin
