// The fitting of the emulated screen to terminals of every size: which terminal row each
// text row lands on, which terminal row and dot the plot's top line and baseline fall on,
// the smallest sizes, and the placing of the runs of text on a row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/views/terminal/terminal_fit.h"

namespace {

constexpr FitScreen vga{80, 30, 16, 640, 480};
constexpr FitScreen ega{80, 25, 14, 640, 350};
constexpr FitScreen cga4{40, 25, 8, 320, 200};
constexpr FitScreen hercules{90, 25, 14, 720, 348};
constexpr FitScreen text80{80, 25, 0, 0, 0};

// The terminal row of text row `row` (its first line), -1 when it is not shown.
int terminal_row_of_text(const ScreenFit& fit, int row)
{
    for (size_t i = 0; i < fit.rows.size(); ++i)
        if (fit.rows[i].source_row == row && fit.rows[i].line == 0) return int(i);
    return -1;
}

// The terminal row and the dot row (0 to 3) in it whose box holds pixel line y.
std::pair<int, int> terminal_dot_of_line(const ScreenFit& fit, int y)
{
    for (size_t i = 0; i < fit.rows.size(); ++i) {
        const FitRow& r = fit.rows[i];
        if (r.source_row >= 0) continue;
        for (int k = 0; k < 4; ++k)
            if (y >= r.dot_lines[k] && y < std::max(r.dot_lines[k + 1], r.dot_lines[k] + 1)) return {int(i), k};
    }
    return {-1, -1};
}

std::vector<int> lines_for(int rows, std::initializer_list<std::pair<int, int>> text)
{
    std::vector<int> lines(size_t(rows), 0);
    for (auto [row, count] : text) lines[size_t(row)] = count;
    return lines;
}

}  // namespace

TEST(ScreenFit, GraphicsScreensOnEveryTerminalSize)
{
    // The header (row 14), the prompt line (23) and the status line (24) hold text; on the
    // Hercules page at 80 columns the prompt line wraps to two lines. The top line is the
    // line a chunk of zero samples draws (y 2, 1 or 0), the baseline the one of 255s.
    struct Case {
        const char* name;
        FitScreen screen;
        int columns, rows;
        int prompt_lines;
        int header_at, prompt_at, status_at;  // terminal rows
        int top_line, top_row, top_dot;
        int baseline, baseline_row, baseline_dot;
    };
    const Case cases[] = {
        {"VGA on 80x24", vga, 80, 24, 1, 10, 17, 19, 2, 0, 0, 441, 22, 1},
        {"VGA on 80x25", vga, 80, 25, 1, 11, 18, 20, 2, 0, 0, 441, 23, 1},
        {"VGA on 80x30", vga, 80, 30, 1, 13, 22, 24, 2, 0, 0, 441, 27, 3},
        {"VGA on 200x60", vga, 200, 60, 1, 28, 46, 49, 2, 0, 1, 441, 55, 1},
        {"EGA on 80x24", ega, 80, 24, 1, 12, 21, 23, 1, 0, 0, 322, 20, 1},
        {"EGA on 80x25", ega, 80, 25, 1, 13, 22, 24, 1, 0, 0, 322, 21, 1},
        {"EGA on 132x43", ega, 132, 43, 1, 23, 39, 41, 1, 0, 0, 322, 37, 3},
        {"CGA 320x200 on 80x24", cga4, 80, 24, 1, 12, 21, 23, 2, 0, 1, 184, 20, 1},
        {"CGA 320x200 on 100x30", cga4, 100, 30, 1, 16, 26, 28, 2, 0, 1, 184, 25, 3},
        {"Hercules on 80x24", hercules, 80, 24, 2, 12, 20, 23, 1, 0, 0, 320, 19, 1},
        {"Hercules on 90x25", hercules, 90, 25, 1, 13, 22, 24, 1, 0, 0, 320, 21, 1},
        {"Hercules on 200x60", hercules, 200, 60, 1, 33, 55, 58, 1, 0, 1, 320, 53, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> lines = lines_for(c.screen.rows, {{14, 1}, {23, c.prompt_lines}, {24, 1}});
        ScreenFit fit = fit_screen(c.screen, c.columns, c.rows, lines);
        ASSERT_TRUE(fit.fitted);
        EXPECT_FALSE(fit.cell_for_cell);
        EXPECT_EQ(fit.columns, c.columns) << "the picture takes the terminal's width";
        EXPECT_EQ(int(fit.rows.size()), c.rows) << "and all its rows";
        EXPECT_EQ(terminal_row_of_text(fit, 14), c.header_at);
        EXPECT_EQ(terminal_row_of_text(fit, 23), c.prompt_at);
        EXPECT_EQ(terminal_row_of_text(fit, 24), c.status_at);
        if (c.prompt_lines == 2) {
            EXPECT_EQ(fit.rows[size_t(c.prompt_at + 1)].source_row, 23);
            EXPECT_EQ(fit.rows[size_t(c.prompt_at + 1)].line, 1);
        }
        EXPECT_EQ(terminal_dot_of_line(fit, c.top_line), std::make_pair(c.top_row, c.top_dot));
        EXPECT_EQ(terminal_dot_of_line(fit, c.baseline), std::make_pair(c.baseline_row, c.baseline_dot));
        // Every pixel line is in exactly one dot row, top to bottom in order.
        int next_line = 0;
        for (const FitRow& r : fit.rows) {
            if (r.source_row >= 0) continue;
            EXPECT_LE(r.dot_lines[0], next_line);
            EXPECT_GE(r.dot_lines[0], next_line - 1) << "a larger view repeats a line, never skips one";
            next_line = std::max(next_line, r.dot_lines[4]);
        }
        EXPECT_EQ(next_line, c.screen.height_px);
        // Dot columns span the pixels; each has at least one, none is skipped.
        ASSERT_EQ(fit.dot_columns.size(), size_t(2 * c.columns + 1));
        EXPECT_EQ(fit.dot_columns.front(), 0);
        EXPECT_EQ(fit.dot_columns.back(), c.screen.width_px);
    }
}

TEST(ScreenFit, DotsPerPixelFollowTheTerminal)
{
    std::vector<int> lines = lines_for(30, {{23, 1}, {24, 1}});
    // 80 columns: 160 dots for 640 pixels, four to a dot. 200 columns: 400 dots, 1.6 to a dot.
    ScreenFit small = fit_screen(vga, 80, 24, lines);
    EXPECT_EQ(small.dot_columns[1] - small.dot_columns[0], 4);
    ScreenFit large = fit_screen(vga, 200, 60, lines);
    EXPECT_EQ(large.dot_columns[5] - large.dot_columns[0], 8);
    // The 320-pixel CGA screen on 200 columns: more dots than pixels, every pixel has one.
    ScreenFit cga_large = fit_screen(cga4, 200, 60, lines_for(25, {{23, 1}}));
    for (int d = 0; d + 1 < int(cga_large.dot_columns.size()); ++d)
        EXPECT_LE(cga_large.dot_columns[size_t(d + 1)] - cga_large.dot_columns[size_t(d)], 1);
    // 59 rows of picture for 480 lines: about two dots to a line.
    int picture_rows = 0;
    for (const FitRow& r : large.rows) picture_rows += r.source_row < 0;
    EXPECT_EQ(picture_rows, 58);
}

TEST(ScreenFit, TextScreens)
{
    // Fits: shown as it is, whatever room is left.
    ScreenFit fits = fit_screen(text80, 100, 30, lines_for(25, {{0, 1}}));
    ASSERT_TRUE(fits.fitted);
    EXPECT_TRUE(fits.cell_for_cell);
    EXPECT_EQ(fits.columns, 80);
    ASSERT_EQ(fits.rows.size(), 25u);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(fits.rows[size_t(r)].source_row, r);
    // One row short: one of the rows without text is left out, the text rows all stay.
    ScreenFit short_one = fit_screen(text80, 80, 24, lines_for(25, {{0, 1}, {14, 1}, {23, 1}, {24, 1}}));
    ASSERT_TRUE(short_one.fitted);
    ASSERT_EQ(short_one.rows.size(), 24u);
    EXPECT_EQ(terminal_row_of_text(short_one, 0), 0);
    EXPECT_EQ(terminal_row_of_text(short_one, 23), 22);
    EXPECT_EQ(terminal_row_of_text(short_one, 24), 23);
    EXPECT_GE(terminal_row_of_text(short_one, 14), 13);
    // Every row holding text and one row fewer: it cannot fit.
    std::vector<int> full(25, 1);
    EXPECT_FALSE(fit_screen(text80, 80, 24, full).fitted);
    EXPECT_FALSE(fit_screen(text80, 79, 30, lines_for(25, {})).fitted) << "fewer columns than the text";
}

TEST(ScreenFit, TextThatLeavesNoRowForThePictureDoesNotFit)
{
    std::vector<int> lines(30, 0);
    for (int r = 0; r < 24; ++r) lines[size_t(r)] = 1;
    EXPECT_FALSE(fit_screen(vga, 80, 24, lines).fitted);
    EXPECT_TRUE(fit_screen(vga, 80, 25, lines).fitted);
}

TEST(TextRowLayout, RunsStayPutWhenViewAndScreenAreAsWide)
{
    std::vector<TextRun> runs = {{0, 4}, {5, 5}, {60, 20}};
    std::vector<PlacedRun> placed;
    EXPECT_EQ(lay_out_text_row(runs, 80, 80, placed), 1);
    ASSERT_EQ(placed.size(), 3u);
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(placed[i].terminal_column, runs[i].column);
        EXPECT_EQ(placed[i].line, 0);
    }
    EXPECT_EQ(lay_out_text_row({}, 80, 80, placed), 0);
}

TEST(TextRowLayout, PlacesRunsNearTheirScaledColumnsWithoutOverlap)
{
    // The axis labels: one run each, five columns apart, 4, 5 and 6 cells long.
    auto labels = [](int count, int last_column) {
        std::vector<TextRun> runs;
        for (int i = 0; i < count; ++i) {
            int length = i == 0 ? 4 : (i * 5 + 5 >= 70 ? 6 : 5);
            runs.push_back(TextRun{5 * i, std::min(length, last_column - 5 * i)});
        }
        return runs;
    };
    struct Case {
        const char* name;
        std::vector<TextRun> runs;
        int screen_columns, view_columns;
        int lines;
        std::vector<int> expected_columns;  // terminal columns, line after line (empty: not checked)
    };
    const Case cases[] = {
        {"VGA labels on 200 columns stay under their ticks", labels(16, 80), 80, 200, 1,
         {0, 12, 25, 37, 50, 62, 75, 87, 100, 112, 125, 137, 150, 162, 175, 187}},
        {"CGA labels on 80 columns", labels(8, 40), 40, 80, 1, {0, 10, 20, 30, 40, 50, 60, 70}},
        {"a run at the right edge is pulled back in", {{0, 3}, {38, 2}}, 40, 100, 1, {0, 95}},
        {"Hercules labels on 80 columns wrap to a second line", labels(18, 90), 90, 80, 2, {}},
        {"one run longer than the terminal is cut", {{0, 90}}, 90, 80, 2, {0, 0}},
        {"a run right after another stays right after it", {{10, 5}, {15, 5}}, 90, 80, 1, {8, 13}},
        {"a gap on the screen stays a gap", {{0, 9}, {10, 9}}, 90, 80, 1, {0, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PlacedRun> placed;
        EXPECT_EQ(lay_out_text_row(c.runs, c.screen_columns, c.view_columns, placed), c.lines);
        if (!c.expected_columns.empty()) {
            std::vector<int> columns;
            for (const PlacedRun& p : placed) columns.push_back(p.terminal_column);
            EXPECT_EQ(columns, c.expected_columns);
        }
        // Every cell of every run is placed once, in order, inside the view, no two on one cell.
        std::vector<std::string> lines(size_t(c.lines), std::string(size_t(c.view_columns), '.'));
        int cells = 0, wanted = 0, last_line = 0, last_source = -1;
        for (const TextRun& r : c.runs) wanted += r.length;
        for (const PlacedRun& p : placed) {
            ASSERT_GE(p.line, last_line);
            ASSERT_LT(p.line, c.lines);
            EXPECT_GT(p.column, last_source);
            last_line = p.line;
            last_source = p.column;
            EXPECT_GE(p.terminal_column, 0);
            EXPECT_LE(p.terminal_column + p.length, c.view_columns);
            for (int k = 0; k < p.length; ++k) {
                char& cell = lines[size_t(p.line)][size_t(p.terminal_column + k)];
                EXPECT_EQ(cell, '.') << "two runs on one cell";
                cell = '#';
                ++cells;
            }
        }
        EXPECT_EQ(cells, wanted);
    }
}
