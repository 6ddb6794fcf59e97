// SPDX-License-Identifier: MIT
#include "desktop/cue_selection_row.h"

#include "desktop/desktop_conventions.h"

#include <QColor>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>

namespace velkin {

namespace {

// Room for a typical list ("1-40, 55, 60-") or pattern; longer ones scroll in the entry.
constexpr int ENTRY_CHARS = 16;
constexpr int ENTRY_PADDING = 12;  // the entry's frame and margins
constexpr int CAPTION_GAP = 6;     // between a caption and its entry
constexpr int FIELD_GAP = 10;      // (one line) between the two fields, and before the status

QLabel* caption_label(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // Stops Qt from guessing the format, so a status containing something like a tag is shown as
    // typed. Mnemonics still work in plain text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLineEdit* selection_entry(QWidget* parent, const char* name)
{
    auto* entry = new QLineEdit(parent);
    entry->setObjectName(QLatin1String(name));
    // Measured in the entry's own font: a digit 7 pixels wide gives 7 * 16 + 12 = 124 pixels.
    entry->setMinimumWidth(entry->fontMetrics().horizontalAdvance(QLatin1Char('0')) * ENTRY_CHARS +
                           ENTRY_PADDING);
    return entry;
}

}  // namespace

CueSelectionRow::CueSelectionRow(Qt::Orientation orientation, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cue_selection_row"));
    lbl_cues = caption_label(this, "lbl_cues");
    entry_cues = selection_entry(this, "entry_cues");
    lbl_cue_name = caption_label(this, "lbl_cue_name");
    entry_cue_name = selection_entry(this, "entry_cue_name");
    lbl_cue_status = caption_label(this, "lbl_cue_status");
    // A long reason wraps rather than widen the window.
    lbl_cue_status->setWordWrap(true);
    // Hidden explicitly, so showing the row does not bring up an empty status;
    // show_selection_status() reveals it once there is text.
    lbl_cue_status->setVisible(false);
    // The buddy makes a caption's mnemonic move the focus to its entry.
    lbl_cues->setBuddy(entry_cues);
    lbl_cue_name->setBuddy(entry_cue_name);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(CAPTION_GAP);
    // Columns 2 and 5 are empty gaps. The entries and the empty column 7 share the spare width, so
    // the status stays next to the name entry instead of drifting to the far edge.
    if (orientation == Qt::Horizontal) {
        grid->setVerticalSpacing(0);
        grid->addWidget(lbl_cues, 0, 0);
        grid->addWidget(entry_cues, 0, 1);
        grid->addWidget(lbl_cue_name, 0, 3);
        grid->addWidget(entry_cue_name, 0, 4);
        grid->addWidget(lbl_cue_status, 0, 6);
        grid->setColumnMinimumWidth(2, FIELD_GAP);
        grid->setColumnMinimumWidth(5, FIELD_GAP);
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(4, 1);
        grid->setColumnStretch(7, 1);
    } else {
        grid->addWidget(lbl_cues, 0, 0);
        grid->addWidget(entry_cues, 0, 1);
        grid->addWidget(lbl_cue_name, 1, 0);
        grid->addWidget(entry_cue_name, 1, 1);
        grid->addWidget(lbl_cue_status, 2, 0, 1, 2);
        grid->setColumnStretch(1, 1);
        // The empty fourth row takes the spare height and keeps the others together at the top.
        grid->setRowStretch(3, 1);
    }
    setTabOrder(entry_cues, entry_cue_name);

    // textChanged also fires when code sets the text, unlike textEdited, so a selection filled in
    // by the window is announced as well. The new text is dropped on the way: receivers read both
    // entries through parsed().
    connect(entry_cues, &QLineEdit::textChanged, this, &CueSelectionRow::changed);
    connect(entry_cue_name, &QLineEdit::textChanged, this, &CueSelectionRow::changed);
}

void CueSelectionRow::set_texts(MnemonicAssigner& mnemonics, const QString& numbers_caption,
                                const QString& numbers_tooltip, const QString& name_caption,
                                const QString& name_tooltip)
{
    lbl_cues->setText(mnemonics.caption(numbers_caption));
    lbl_cue_name->setText(mnemonics.caption(name_caption));
    for (QWidget* widget : {static_cast<QWidget*>(lbl_cues), static_cast<QWidget*>(entry_cues)})
        widget->setToolTip(numbers_tooltip);
    for (QWidget* widget :
         {static_cast<QWidget*>(lbl_cue_name), static_cast<QWidget*>(entry_cue_name)})
        widget->setToolTip(name_tooltip);
    // Made from the caption as the label now holds it, so this must come after both setText()
    // calls above; otherwise the entries would be announced under their previous captions.
    entry_cues->setAccessibleName(accessible_name_from(lbl_cues->text()));
    entry_cues->setAccessibleDescription(numbers_tooltip);
    entry_cue_name->setAccessibleName(accessible_name_from(lbl_cue_name->text()));
    entry_cue_name->setAccessibleDescription(name_tooltip);
}

ParsedCueSelection CueSelectionRow::parsed() const
{
    // Reads both entries afresh on each call, as UTF-8, so the result is never older than what is
    // typed.
    return parse_cue_selection(entry_cues->text().toStdString(),
                               entry_cue_name->text().toStdString());
}

void show_selection_status(QLabel& label, const QString& text, bool problem)
{
    label.setText(text);
    // Starting from the parent's palette drops the red of an earlier problem: a problem followed
    // by an ordinary status returns to the normal text colour. The label's own palette would still
    // carry the red.
    QPalette palette = label.parentWidget() != nullptr ? label.parentWidget()->palette()
                                                       : label.palette();
    if (problem)
        palette.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x20));
    label.setPalette(palette);
    // Visibility depends on the text alone, so an empty text hides the label even when `problem`
    // is true.
    label.setVisible(!text.isEmpty());
}

void CueSelectionRow::set_status(const QString& text, bool problem)
{
    show_selection_status(*lbl_cue_status, text, problem);
}

QString CueSelectionRow::status() const
{
    return lbl_cue_status->text();
}

}  // namespace velkin
