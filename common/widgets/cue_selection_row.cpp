// SPDX-License-Identifier: MIT
#include "cue_selection_row.h"

#include "desktop_conventions.h"

#include <QColor>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>

namespace velkin {

namespace {

// Room for a typical list ("1-40, 55, 60-") or pattern; longer ones scroll in the entry.
constexpr int ENTRY_CHARS = 16;
constexpr int ENTRY_PADDING = 12;  // the entry's frame and margins
constexpr int CAPTION_GAP = 4;     // between a caption and its entry
constexpr int FIELD_GAP = 16;      // between the two fields, and before the status

QLabel* caption_label(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // Plain text keeps a caption or status that holds angle brackets from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLineEdit* selection_entry(QWidget* parent, const char* name)
{
    auto* entry = new QLineEdit(parent);
    entry->setObjectName(QLatin1String(name));
    // The width follows the font: with digits 8 pixels wide the minimum is 8 * 16 + 12 = 140
    // pixels.
    entry->setMinimumWidth(entry->fontMetrics().horizontalAdvance(QLatin1Char('0')) * ENTRY_CHARS +
                           ENTRY_PADDING);
    entry->setClearButtonEnabled(true);
    return entry;
}

}  // namespace

CueSelectionRow::CueSelectionRow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cue_selection_row"));
    lbl_cues = caption_label(this, "lbl_cues");
    entry_cues = selection_entry(this, "entry_cues");
    lbl_cue_name = caption_label(this, "lbl_cue_name");
    entry_cue_name = selection_entry(this, "entry_cue_name");
    lbl_cue_status = caption_label(this, "lbl_cue_status");
    lbl_cue_status->setVisible(false);
    // A buddy lets the caption's mnemonic key move the focus to its entry.
    lbl_cues->setBuddy(entry_cues);
    lbl_cue_name->setBuddy(entry_cue_name);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // With no spacing of the layout's own, the gaps added below are the whole distance between the
    // widgets.
    row->setSpacing(0);
    row->addWidget(lbl_cues);
    row->addSpacing(CAPTION_GAP);
    // Both entries and the trailing stretch have factor 1, so a wide row does not give all its
    // spare room to the entries.
    row->addWidget(entry_cues, 1);
    row->addSpacing(FIELD_GAP);
    row->addWidget(lbl_cue_name);
    row->addSpacing(CAPTION_GAP);
    row->addWidget(entry_cue_name, 1);
    row->addSpacing(FIELD_GAP);
    row->addWidget(lbl_cue_status);
    row->addStretch(1);
    setTabOrder(entry_cues, entry_cue_name);

    // textChanged also fires when code sets the text, not only when the user types, so changed()
    // follows both.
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
    // Read back from the label, so the captions must be set before this. The caption is a separate
    // widget; the entry needs the name set on itself for a screen reader.
    entry_cues->setAccessibleName(accessible_name_from(lbl_cues->text()));
    entry_cues->setAccessibleDescription(numbers_tooltip);
    entry_cue_name->setAccessibleName(accessible_name_from(lbl_cue_name->text()));
    entry_cue_name->setAccessibleDescription(name_tooltip);
}

// Parses afresh from both entries at each call; nothing is cached here, so a caller gets what the
// entries hold at that moment.
ParsedCueSelection CueSelectionRow::parsed() const
{
    return parse_cue_selection(entry_cues->text().toStdString(),
                               entry_cue_name->text().toStdString());
}

void CueSelectionRow::set_status(const QString& text, bool problem)
{
    lbl_cue_status->setText(text);
    // Starting from the row's own palette each time removes the red of an earlier problem.
    QPalette palette = this->palette();
    if (problem)
        palette.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x20));
    lbl_cue_status->setPalette(palette);
    // An empty text hides the label, so clearing the status takes no second call.
    lbl_cue_status->setVisible(!text.isEmpty());
}

QString CueSelectionRow::status() const
{
    return lbl_cue_status->text();
}

}  // namespace velkin
