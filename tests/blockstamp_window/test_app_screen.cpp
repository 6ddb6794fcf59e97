// SPDX-License-Identifier: MIT
// The group settings window on a laptop screen and for screen readers, with the shipped language
// files: at 980 x 680 and on a 1366 x 768 screen every control is whole and reachable (the field
// rows scroll under headings that stay on their columns), a focused row scrolls into view, the
// preview reads as lines ending in line feeds, and the scrolling rows are announced under the
// fields frame's title.
#include "app.h"

#include "fake_desktop.h"
#include "fields.h"
#include "lang.h"
#include "preview_pane.h"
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
#include <QTest>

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
