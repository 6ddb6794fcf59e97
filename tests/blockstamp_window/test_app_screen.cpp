// SPDX-License-Identifier: MIT
// The group settings window on a laptop screen and for screen readers, with the shipped language
// files: at 980 x 680 and on a 1366 x 768 screen every control is whole and reachable (the field
// rows scroll under headings that stay on their columns), a focused row scrolls into view, the
// preview reads as lines ending in line feeds, and the scrolling rows are announced under the
// fields frame's title.
#include "app.h"

#include "desktop/preview_pane.h"
#include "fake_desktop.h"
#include "fields.h"
#include "lang.h"
#include "screen_fit.h"
#include "temp_dir.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace velkin::blockstamp {
namespace {

using testing::ApplicationFontSize;
using testing::FakeDesktop;
using testing::TempDir;
using testing::write_bytes;

const char* const CODES[] = {"de", "en", "fr", "es"};
const QSize SMALLEST(980, 680);
const QSize LAPTOP(1366, 698);

constexpr std::string_view SHOW_JSON = R"({"show": {"name": "Gala", "patternCue": [
  {"name": "Intro", "params": {"brightness": 0.5, "shape": "RANDOM"}},
  {"name": "Strophe", "secondaryParams": {"speed": 1}},
  {"name": "Finale. Alles an!", "params": {"patternId": "Still", "allowFog": true}}
]}})";

std::filesystem::path resources()
{
    return std::filesystem::path(VELKIN_SOURCE_DIR) / "resources";
}

class ScreenTest : public ::testing::Test {
protected:
    std::unique_ptr<App> open(const std::string& code)
    {
        write_bytes(dir.file("show.json"), SHOW_JSON);
        auto app = std::make_unique<App>(load_lang(resources(), code), desktop, resources(),
                                         load_pattern_id_options(resources()), dir.path());
        app->load_show_file(QString::fromStdString(dir.file("show.json").string()));
        app->show();
        return app;
    }

    template <typename W> static W* child(const QWidget& window, const char* name)
    {
        W* found = window.findChild<W*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Where the widget stands in window coordinates.
    static QRect placed(const QWidget& widget)
    {
        return {widget.mapTo(widget.window(), QPoint(0, 0)), widget.size()};
    }

    // The part of the widget its scroll area shows, in the viewport's coordinates.
    static QRect in_view(const QScrollArea& area, const QWidget& widget)
    {
        const QRect rect(widget.mapTo(area.viewport(), QPoint(0, 0)), widget.size());
        return rect.intersected(area.viewport()->rect());
    }

    TempDir dir;
    FakeDesktop desktop;
};

class SmallestWindow : public ScreenTest,
                       public ::testing::WithParamInterface<std::tuple<const char*, int>> {};

// Offscreen text is 9 points; many laptop desktops use 11, and 13 is a large setting.
INSTANTIATE_TEST_SUITE_P(
    LanguagesAndFonts, SmallestWindow,
    ::testing::Combine(::testing::ValuesIn(CODES), ::testing::Values(0, 11, 13)),
    [](const auto& info) {
        const int points = std::get<1>(info.param);
        return std::string(std::get<0>(info.param)) + "_" +
               (points > 0 ? std::to_string(points) + "pt" : "default");
    });

TEST_P(SmallestWindow, ShowsEveryControlWholeWithHeadingsOnTheirColumns)
{
    const auto [code, points] = GetParam();
    const ApplicationFontSize font(points);
    const auto app = open(code);
    app->resize(1, 1);  // as small as it goes
    testing::settle_layouts();
    EXPECT_EQ(app->size(), SMALLEST);
    app->resize(SMALLEST);
    testing::settle_layouts();
    ASSERT_EQ(app->size(), SMALLEST);
    testing::expect_every_part_shown(*app);

    auto* area = child<QScrollArea>(*app, "scroll_fields");
    ASSERT_NE(area, nullptr);
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0) << "the rows fit; nothing scrolls";
    const char* const headings[] = {"lbl_enabled_col", "lbl_key_col", "lbl_type_col",
                                    "lbl_value_col"};
    const char* const cells[] = {"_enabled", "_key", "_type", "_value_area"};
    const auto check_headings = [&](const FieldRow& row) {
        SCOPED_TRACE(row.key());
        const QRect rows_view = placed(*area->viewport());
        for (int col = 0; col < 4; ++col) {
            const QLabel* heading = child<QLabel>(*app, headings[col]);
            const QWidget* cell = child<QWidget>(*app, (row.key() + cells[col]).c_str());
            ASSERT_TRUE(heading && cell);
            EXPECT_EQ(placed(*heading).left(), placed(*cell).left()) << headings[col];
            EXPECT_GE(heading->width(), heading->sizeHint().width()) << headings[col];
            // Above the rows' view, in the window.
            EXPECT_LE(placed(*heading).bottom(), rows_view.top()) << headings[col];
            EXPECT_TRUE(app->rect().contains(placed(*heading))) << headings[col];
        }
    };
    check_headings(*app->field_rows().front());
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    QApplication::processEvents();
    check_headings(*app->field_rows().back());
    EXPECT_EQ(in_view(*area, *app->field_rows().back()->enabled_box()).size(),
              app->field_rows().back()->enabled_box()->size());

    // Maximised on a 1366 x 768 screen less its panel and title bar: the load button keeps its
    // own size at the right edge of its frame.
    app->resize(LAPTOP);
    testing::settle_layouts();
    ASSERT_EQ(app->size(), LAPTOP);
    testing::expect_every_part_shown(*app);
    check_headings(*app->field_rows().back());
    const auto* load = child<QPushButton>(*app, "btn_load");
    EXPECT_EQ(load->width(), load->sizeHint().width());
    EXPECT_GT(placed(*load).left(), LAPTOP.width() / 2);
}

// One notch of the mouse wheel towards the user, from the window system, over the widget.
void turn_wheel_down(QWidget* over)
{
    const QPointF at(over->width() / 2.0, over->height() / 2.0);
    QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::sendEvent(over, &wheel);
}

// Scrolling the rows with the wheel over a slider or a drop-down list goes on scrolling; only a
// control the user gave the focus (Tab, a click) takes the wheel.
TEST_F(ScreenTest, TheWheelOverARowScrollsTheRowsAndLeavesItsValue)
{
    const auto app = open("de");
    app->resize(SMALLEST);
    app->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
    auto* area = child<QScrollArea>(*app, "scroll_fields");
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    // The first slider row and the first list row, both in view at the top.
    const FieldRow* slider_row = nullptr;
    const FieldRow* list_row = nullptr;
    for (const FieldRow* row : app->field_rows()) {
        if (slider_row == nullptr && row->slider() != nullptr)
            slider_row = row;
        if (list_row == nullptr && row->choice() != nullptr)
            list_row = row;
    }
    ASSERT_TRUE(slider_row != nullptr && list_row != nullptr);
    for (QWidget* control : {static_cast<QWidget*>(slider_row->slider()),
                             static_cast<QWidget*>(list_row->choice())}) {
        SCOPED_TRACE(control->objectName().toStdString());
        bar->setValue(0);
        ASSERT_EQ(in_view(*area, *control).size(), control->size());
        const RowState slider_before = slider_row->state();
        const RowState list_before = list_row->state();
        turn_wheel_down(control);
        EXPECT_EQ(slider_row->state().value_text, slider_before.value_text);
        EXPECT_EQ(list_row->state().value_text, list_before.value_text);
        EXPECT_GT(bar->value(), 0);
        EXPECT_FALSE(control->hasFocus());
    }

    // Given the focus, the slider takes the wheel and the rows stay.
    bar->setValue(0);
    slider_row->slider()->setFocus(Qt::TabFocusReason);
    const std::string before = slider_row->state().value_text;
    turn_wheel_down(slider_row->slider());
    EXPECT_NE(slider_row->state().value_text, before);
    EXPECT_EQ(bar->value(), 0);
}

// The rows that do not fit are hinted at: the scroll bar stands from the start, and the view ends
// within a row, which shows in part, not at the gap after a whole row, which would look like the
// list's end.
void expect_more_rows_hinted(const App& app, const QScrollArea& area)
{
    EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(area.verticalScrollBar()->isVisible());
    ASSERT_EQ(area.verticalScrollBar()->value(), 0);
    const int view = area.viewport()->height();
    for (const FieldRow* row : app.field_rows()) {
        // The value area spans its row's height.
        const auto* cell = app.findChild<QWidget*>(QString::fromStdString(row->key() + "_value_area"));
        ASSERT_NE(cell, nullptr);
        const QRect rect(cell->mapTo(area.viewport(), QPoint(0, 0)), cell->size());
        if (rect.bottom() < view)
            continue;
        SCOPED_TRACE(row->key());
        const double shown = static_cast<double>(view - rect.top()) / rect.height();
        EXPECT_GE(shown, 0.25) << view << " " << rect.top() << "+" << rect.height();
        EXPECT_LE(shown, 0.75) << view << " " << rect.top() << "+" << rect.height();
        return;
    }
    ADD_FAILURE() << "every row fits";
}

TEST_P(SmallestWindow, TheRowsOutOfViewAreHinted)
{
    const auto [code, points] = GetParam();
    const ApplicationFontSize font(points);
    const auto app = open(code);
    app->resize(SMALLEST);
    testing::settle_layouts();
    auto* area = child<QScrollArea>(*app, "scroll_fields");
    ASSERT_NE(area, nullptr);
    expect_more_rows_hinted(*app, *area);
    // Also on a laptop screen, where fewer rows hide.
    app->resize(LAPTOP);
    testing::settle_layouts();
    if (area->verticalScrollBar()->maximum() > 0)
        expect_more_rows_hinted(*app, *area);
}

TEST_F(ScreenTest, KeyboardFocusScrollsAHiddenRowIntoView)
{
    const auto app = open("de");
    app->resize(SMALLEST);
    app->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
    auto* area = child<QScrollArea>(*app, "scroll_fields");
    ASSERT_NE(area, nullptr);
    const FieldRow& first = *app->field_rows().front();
    const FieldRow& last = *app->field_rows().back();
    QWidget* last_control = last.toggle();
    ASSERT_NE(last_control, nullptr);
    ASSERT_TRUE(in_view(*area, *last_control).isEmpty()) << "the last row shows from the start";

    // Back from the button bar into the last row.
    auto* select_none = child<QPushButton>(*app, "btn_select_none");
    select_none->setFocus(Qt::TabFocusReason);
    QTest::keyClick(select_none, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), last_control);
    EXPECT_EQ(in_view(*area, *last_control).size(), last_control->size());
    EXPECT_TRUE(in_view(*area, *first.enabled_box()).isEmpty());

    // On from the options above into the first row, scrolled away by now.
    auto* create_missing = child<QCheckBox>(*app, "chk_create_missing");
    create_missing->setFocus(Qt::TabFocusReason);
    QTest::keyClick(create_missing, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), first.enabled_box());
    EXPECT_EQ(in_view(*area, *first.enabled_box()).size(), first.enabled_box()->size());
}

// Every unit at, before and after every offset of the pane's accessible text reads as in a Qt
// text pane that holds the same text with one block per line.
void expect_reads_as_lines(QWidget* pane, const QString& shown)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(pane);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_EQ(accessible->text(QAccessible::Value), shown);
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->characterCount(), shown.size());
    EXPECT_EQ(text->text(0, text->characterCount()), shown);
    EXPECT_EQ(text->text(3, 40), shown.mid(3, 37));

    QPlainTextEdit reference;
    reference.setFont(pane->font());
    reference.setLineWrapMode(QPlainTextEdit::NoWrap);
    reference.resize(pane->size());
    reference.setPlainText(shown);
    reference.show();
    QAccessibleTextInterface* plain =
        QAccessible::queryAccessibleInterface(&reference)->textInterface();
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(plain->text(0, plain->characterCount()), shown);
    using Lookup = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*,
                                                         int*) const;
    const std::pair<const char*, Lookup> lookups[] = {
        {"at", &QAccessibleTextInterface::textAtOffset},
        {"before", &QAccessibleTextInterface::textBeforeOffset},
        {"after", &QAccessibleTextInterface::textAfterOffset}};
    const QAccessible::TextBoundaryType boundaries[] = {
        QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
        QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary};
    for (const auto& [step, lookup] : lookups) {
        for (const QAccessible::TextBoundaryType boundary : boundaries) {
            for (int offset = 0; offset <= text->characterCount(); ++offset) {
                int start = 0;
                int end = 0;
                int want_start = 0;
                int want_end = 0;
                const QString got = (text->*lookup)(offset, boundary, &start, &end);
                const QString want = (plain->*lookup)(offset, boundary, &want_start, &want_end);
                if (got != want || start != want_start || end != want_end) {
                    ADD_FAILURE() << step << " boundary " << boundary << " offset " << offset
                                  << ": \"" << got.toStdString() << "\" " << start << ".." << end
                                  << ", expected \"" << want.toStdString() << "\" " << want_start
                                  << ".." << want_end;
                    return;
                }
            }
        }
    }
}

TEST_F(ScreenTest, PreviewReadsAsLinesEndingInLineFeeds)
{
    const auto app = open("en");
    app->field_row("brightness")->set_enabled(true);
    app->refresh_preview();
    auto* view = child<PreviewPane>(*app, "txt_preview");
    auto* editor = child<QPlainTextEdit>(*app, "txt_preview_edit");
    ASSERT_GT(app->preview_text().count(QLatin1Char('\n')), 12);
    {
        SCOPED_TRACE("pane");
        expect_reads_as_lines(view, app->preview_text());
    }
    // The editor that holds the text once the user typed reads the same way.
    view->set_caret({2, 0});
    QTest::keyClicks(view, "x");
    ASSERT_TRUE(editor->isVisible());
    SCOPED_TRACE("editor");
    expect_reads_as_lines(editor, app->preview_text());
}

// A reader holds the pane it found; when the user types, the pane's text goes to its editor, and
// the reader follows the edits through the interface it holds, until the next rebuild.
TEST_F(ScreenTest, ScreenReadersFollowTheUsersEditsInThePreview)
{
    const auto app = open("en");
    auto* view = child<PreviewPane>(*app, "txt_preview");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(accessible, nullptr);
    QAccessibleTextInterface* text = accessible->textInterface();
    QAccessibleEditableTextInterface* editable = accessible->editableTextInterface();
    ASSERT_TRUE(text != nullptr && editable != nullptr);
    const QString built = app->preview_text();
    ASSERT_EQ(text->text(0, text->characterCount()), built);

    view->set_caret({2, 0});
    const int line_start = text->cursorPosition();
    QTest::keyClicks(view, "xy");
    ASSERT_TRUE(app->preview_editing());
    QString edited = built;
    edited.insert(line_start, QStringLiteral("xy"));
    ASSERT_EQ(app->preview_text(), edited);
    EXPECT_EQ(accessible->text(QAccessible::Value), edited);
    EXPECT_EQ(text->characterCount(), edited.size());
    EXPECT_EQ(text->text(0, text->characterCount()), edited);
    EXPECT_EQ(text->cursorPosition(), line_start + 2);
    int start = 0;
    int end = 0;
    EXPECT_EQ(text->textAtOffset(line_start, QAccessible::LineBoundary, &start, &end),
              edited.mid(line_start, edited.indexOf(QLatin1Char('\n'), line_start) - line_start));
    EXPECT_EQ(start, line_start);

    // An edit through the reader lands there too.
    editable->insertText(0, QStringLiteral("A"));
    EXPECT_EQ(app->preview_text(), QStringLiteral("A") + edited);
    EXPECT_EQ(text->text(0, 3), QStringLiteral("A") + edited.left(2));

    // A rebuild shows the built text again, and so reads the reader.
    app->refresh_preview();
    ASSERT_FALSE(app->preview_editing());
    EXPECT_EQ(accessible->text(QAccessible::Value), built);
    EXPECT_EQ(text->text(0, text->characterCount()), built);
}

TEST_F(ScreenTest, FieldRowsAreAnnouncedUnderTheFrameTitleInEachLanguage)
{
    const auto app = open("de");
    auto* area = child<QScrollArea>(*app, "scroll_fields");
    ASSERT_NE(area, nullptr);
    auto* languages = child<QComboBox>(*app, "cmb_lang");
    for (const char* code : {"de", "fr", "es", "en"}) {
        SCOPED_TRACE(code);
        const int index = languages->findText(QLatin1String(code));
        languages->setCurrentIndex(index);
        emit languages->activated(index);
        const QString title =
            QString::fromStdString(load_lang(resources(), code).t("fields_frame"));
        EXPECT_EQ(child<QGroupBox>(*app, "lf_fields")->title(), title);

        // The first named container around a row's control is the rows' own area, under the title.
        QAccessibleInterface* up =
            QAccessible::queryAccessibleInterface(app->field_row("brightness")->slider());
        ASSERT_NE(up, nullptr);
        up = up->parent();
        while (up != nullptr && up->text(QAccessible::Name).isEmpty())
            up = up->parent();
        ASSERT_NE(up, nullptr);
        EXPECT_EQ(up->object(), area);
        EXPECT_EQ(up->text(QAccessible::Name), title);
    }
}

}  // namespace
}  // namespace velkin::blockstamp
