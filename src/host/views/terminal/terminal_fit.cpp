// The fitting of the emulated screen to the terminal (terminal_fit.h): text rows kept
// whole, the picture scaled into the rest.
#include "host/views/terminal/terminal_fit.h"

#include <algorithm>
#include <numeric>

namespace {

// Rows of a text screen without text.
struct Band {
    int first_row;  // text rows [first_row, end_row)
    int end_row;
    int terminal_rows;
};

// Shares `rows` among the bands in proportion to their text rows, largest remainders
// first.
void share_rows(std::vector<Band>& bands, int rows)
{
    long long total = 0;
    for (const Band& b : bands) total += b.end_row - b.first_row;
    if (bands.empty() || total == 0) return;
    int given = 0;
    for (Band& b : bands) {
        b.terminal_rows = int((b.end_row - b.first_row) * (long long)rows / total);
        given += b.terminal_rows;
    }
    std::vector<size_t> order(bands.size());
    std::iota(order.begin(), order.end(), size_t(0));
    auto remainder = [&](size_t i) { return (bands[i].end_row - bands[i].first_row) * (long long)rows % total; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return remainder(a) > remainder(b); });
    for (size_t k = 0; given < rows; k = (k + 1) % order.size()) {
        ++bands[order[k]].terminal_rows;
        ++given;
    }
}

}  // namespace

int fit_view_columns(const FitScreen& screen, int terminal_columns)
{
    return screen.width_px == 0 ? screen.columns : terminal_columns;
}

int lay_out_text_row(std::span<const TextRun> runs, int screen_columns, int view_columns,
                     std::vector<PlacedRun>& placed)
{
    placed.clear();
    if (runs.empty() || view_columns <= 0) return 0;
    if (view_columns == screen_columns) {
        for (const TextRun& run : runs) placed.push_back(PlacedRun{run.column, run.length, 0, run.column});
        return 1;
    }
    // Runs longer than a line are cut; the rest goes on at the start of the next line.
    struct Piece {
        int column, length;
        bool gap_before;  // the screen has empty cells between this piece and the one before
        bool continued;   // the rest of a cut run
    };
    std::vector<Piece> pieces;
    int previous_end = -1;
    for (const TextRun& run : runs) {
        for (int at = 0; at < run.length; at += view_columns) {
            int length = std::min(view_columns, run.length - at);
            pieces.push_back(Piece{run.column + at, length, at == 0 && previous_end >= 0 && run.column > previous_end, at > 0});
        }
        previous_end = run.column + run.length;
    }
    // Lines: as many pieces as fit side by side, with their blanks, on each.
    std::vector<int> line_of(pieces.size());
    int line = 0, width = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        int need = pieces[i].length + (width > 0 && pieces[i].gap_before ? 1 : 0);
        if (width > 0 && (width + need > view_columns || pieces[i].continued)) {
            ++line;
            need = pieces[i].length;
            width = 0;
        }
        width += need;
        line_of[i] = line;
    }
    // On each line: at its scaled column, pushed right by the piece before it, then pulled
    // back left by the pieces after it and the line's end.
    std::vector<int> column(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        bool first = i == 0 || line_of[i - 1] != line_of[i];
        int target = pieces[i].continued ? 0 : int((long long)pieces[i].column * view_columns / screen_columns);
        int end = first ? 0 : column[i - 1] + pieces[i - 1].length + (pieces[i].gap_before ? 1 : 0);
        column[i] = std::max(target, end);
    }
    int limit = view_columns;
    for (size_t i = pieces.size(); i-- > 0;) {
        bool last = i + 1 == pieces.size() || line_of[i + 1] != line_of[i];
        if (last) limit = view_columns;
        column[i] = std::min(column[i], limit - pieces[i].length);
        bool first = i == 0 || line_of[i - 1] != line_of[i];
        limit = column[i] - (!first && pieces[i].gap_before ? 1 : 0);
    }
    for (size_t i = 0; i < pieces.size(); ++i)
        placed.push_back(PlacedRun{pieces[i].column, pieces[i].length, line_of[i], column[i]});
    return line + 1;
}

ScreenFit fit_screen(const FitScreen& screen, int terminal_columns, int terminal_rows, std::span<const int> text_lines)
{
    ScreenFit fit{false, false, fit_view_columns(screen, terminal_columns), {}, {}};
    const int rows = screen.rows;
    auto lines_of = [&](int r) { return r < int(text_lines.size()) ? text_lines[size_t(r)] : 0; };
    if (terminal_columns < fit.columns || terminal_rows <= 0) return fit;
    int text_rows = 0;
    for (int r = 0; r < rows; ++r) text_rows += lines_of(r);
    if (screen.width_px == 0) {
        if (terminal_rows >= rows) {
            // A text screen that fits is shown as it is.
            for (int r = 0; r < rows; ++r) fit.rows.push_back(FitRow{r, 0, r, r, {}});
            fit.fitted = fit.cell_for_cell = true;
            return fit;
        }
        // Its rows without text are left out, as many as the terminal is short of rows.
        if (text_rows > terminal_rows) return fit;
        std::vector<Band> bands;
        for (int r = 0; r < rows; ++r) {
            if (lines_of(r) > 0) continue;
            if (bands.empty() || bands.back().end_row != r) bands.push_back(Band{r, r, 0});
            bands.back().end_row = r + 1;
        }
        share_rows(bands, terminal_rows - text_rows);
        size_t next_band = 0;
        for (int r = 0; r < rows;) {
            if (lines_of(r) > 0) {
                fit.rows.push_back(FitRow{r, 0, r, r, {}});
                ++r;
                continue;
            }
            const Band& b = bands[next_band++];
            for (int k = 0; k < b.terminal_rows; ++k) fit.rows.push_back(FitRow{-1, 0, b.first_row, b.first_row, {}});
            r = b.end_row;
        }
        fit.fitted = true;
        return fit;
    }
    // A graphics screen: the picture takes the rows the text leaves, at least one.
    const int picture_rows = terminal_rows - text_rows;
    if (picture_rows < 1) return fit;
    const int h = screen.cell_height_px, height = screen.height_px, dots = 4 * picture_rows;
    auto picture_row = [&](int k) {
        FitRow row{-1, 0, 0, 0, {}};
        for (int j = 0; j < 5; ++j) row.dot_lines[j] = int((long long)(4 * k + j) * height / dots);
        // A dot's box is at least one line, so the last may reach one line past its edge.
        int top = row.dot_lines[0], bottom = std::max(row.dot_lines[4], row.dot_lines[3] + 1);
        row.first_row = std::min(top / h, rows - 1);
        row.last_row = std::min((bottom - 1) / h, rows - 1);
        return row;
    };
    // A text row goes between the picture rows above and below the middle of its cells.
    int next_picture = 0;
    for (int r = 0; r < rows; ++r) {
        if (lines_of(r) == 0) continue;
        long long middle = (long long)r * h + h / 2;
        int before = int((middle * picture_rows * 2 + height) / (2LL * height));
        for (; next_picture < std::min(before, picture_rows); ++next_picture) fit.rows.push_back(picture_row(next_picture));
        for (int k = 0; k < lines_of(r); ++k) fit.rows.push_back(FitRow{r, k, r, r, {}});
    }
    for (; next_picture < picture_rows; ++next_picture) fit.rows.push_back(picture_row(next_picture));
    const int column_dots = 2 * fit.columns;
    for (int d = 0; d <= column_dots; ++d) fit.dot_columns.push_back(int((long long)d * screen.width_px / column_dots));
    fit.fitted = true;
    return fit;
}
