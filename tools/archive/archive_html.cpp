// The pieces of the archive's pages. The style keeps every page within a phone's width:
// tables scroll inside their own box, long names and header texts wrap, and on a phone
// the table of passes is one block a pass.
#include "archive/archive_html.h"

#include <cstdio>
#include <vector>

#include "archive/sx_picture.h"

namespace {

// Packs three bytes into 24 bits and cuts them into four 6-bit digits, with '=' for each byte the
// last group lacks: the single byte 0x4D gives n = 0x4D0000, digits 19 and 16, so "TQ==". Empty
// input gives an empty string.
std::string base64(const std::string& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        // Where char is signed, a byte from 0x80 up would sign-extend without the uint8_t step,
        // and its ones would overwrite the digits of the bytes before it.
        if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) n |= uint8_t(bytes[i + 2]);
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// A printf format, filled by html_start: %s takes the title, and a literal percent sign in the
// style must be doubled. It leaves the body open for the page's content.
const char head[] = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<title>%s</title>
<style>
body{margin:0 auto;max-width:1300px;padding:8px;font:15px/1.4 sans-serif;background:#fff;color:#111}
section{border-top:1px solid #ccc;padding:6px 0}
h1{font-size:20px;margin:4px 0;overflow-wrap:anywhere}
h2{font-size:17px;margin:4px 0;overflow-wrap:anywhere}
p,li{margin:3px 0;overflow-wrap:anywhere}
img{display:block;max-width:100%%;height:auto;margin:4px 0}
svg{display:block;max-width:100%%;height:auto}
.scroll{overflow-x:auto}
table{border-collapse:collapse;font-size:14px}
th,td{border-bottom:1px solid #ddd;padding:3px 6px;text-align:left;vertical-align:top}
td.h{max-width:22em;overflow-wrap:break-word}
td.n{text-align:right;white-space:nowrap}
nav a{margin-right:8px}
@media (max-width:640px){
table.passes,table.passes tbody,table.passes tr,table.passes td{display:block}
table.passes tr:first-child{display:none}
table.passes tr{border-bottom:1px solid #ddd;padding:4px 0}
table.passes td{border:0;padding:1px 4px;display:inline-block}
table.passes td.h{display:block;max-width:none}
table.passes td[data-l]::before{content:attr(data-l) " "}
}
</style></head><body>
)";

}  // namespace

// One pass over the input, so the '&' of an added entity is not escaped again, but text already
// escaped would be. Apostrophes stay as they are, so attribute values need double quotes.
std::string html_escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// Integer arithmetic only, with the remainder padded to two digits: 1234 gives "12.34" and 5 gives
// "0.05".
std::string hundredths(unsigned value)
{
    char text[16];
    snprintf(text, sizeof text, "%u.%02u", value / 100, value % 100);
    return text;
}

std::string html_start(const std::string& title)
{
    // Six is the longest growth of one character (&quot;), so even a title of nothing but quotes
    // is not cut.
    std::vector<char> text(sizeof head + title.size() * 6 + 16);
    snprintf(text.data(), text.size(), head, html_escaped(title).c_str());
    return text.data();
}

std::string html_link(const ArchiveSite& site, const std::string& target, const std::string& text)
{
    return "<a href=\"" + html_escaped(site.links + target) + "\">" + html_escaped(text) + "</a>";
}

// A served site gets a link that loads lazily, and the file is not drawn; otherwise the PNG is
// drawn now and embedded in the page, and target goes unused.
std::string html_picture(const ArchiveSite& site, const std::string& target, const SxFile& file, const std::string& alt)
{
    const std::string size = "width=\"1288\" height=\"360\"";
    if (served(site))
        return "<img loading=\"lazy\" alt=\"" + html_escaped(alt) + "\" " + size + " src=\"" +
               html_escaped(site.links + target) + "\">\n";
    std::string png;
    // A failed drawing leaves the picture out and the rest of the page intact.
    if (!sx_draw_png(file, png)) return "";
    return "<img alt=\"" + html_escaped(alt) + "\" " + size + " src=\"data:image/png;base64," + base64(png) + "\">\n";
}

std::string completeness_text(const SpectrumFigures& figures, bool has_figures)
{
    // Checked first, so figures is not read when there are none.
    if (!has_figures) return "no chunk received";
    return hundredths(figures.complete_x100) + " % complete (" + std::to_string(figures.present_chunks) + " of " +
           std::to_string(figures.slot_count) + " chunks)";
}
