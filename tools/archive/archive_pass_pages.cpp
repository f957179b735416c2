// A pass's page (its spectra, the stations' shares of each, the downloads) and the page
// of a spectrum number (its observations, each apart with the merge of that observation
// alone, made here). The table's page (archive_pages.cpp) holds the passes' sections of
// this unit, so nothing here calls back into it.
#include <set>

#include "archive/archive_html.h"
#include "archive/archive_pages.h"
#include "archive/sx_merge.h"

namespace {

// Writes HTML into strings for one pass or one spectrum number, working from a const index and
// keeping no state between calls. archive_pass_page wraps archive_pass_section, which gives each
// readable spectrum its figures, the stations' shares and the download links.
// archive_spectrum_page goes through the observations of a number and has
// archive_merge_observation merge each one in memory. served(site) decides whether links to
// generated things, such as CSV, FITS and other pages, are written. The small helpers first in the
// file read presence maps, where slot n is bit n % 8 of byte n / 8.
bool has_chunk(const std::vector<uint8_t>& map, uint32_t slot)
{
    return slot / 8 < map.size() && ((map[slot / 8] >> (slot % 8)) & 1u);
}

// "0-15, 20, 33-40" of the slots for which `take` is true; "none" when there are none.
template <typename Take>
std::string slot_ranges(uint32_t slots, Take take)
{
    // With 8 slots and `take` true for 0, 1, 2 and 5, the first run grows to 2 and gives "0-2",
    // slots 3 and 4 are stepped over, and 5 stands alone without a dash: "0-2, 5".
    std::string out;
    for (uint32_t s = 0; s < slots;) {
        if (!take(s)) {
            ++s;
            continue;
        }
        // `e` is the last slot of the run, inclusive; the bound is tested before `take`, so `take`
        // is never asked about a slot past the end.
        uint32_t e = s;
        while (e + 1 < slots && take(e + 1)) ++e;
        out += (out.empty() ? "" : ", ") + std::to_string(s) + (e > s ? "-" + std::to_string(e) : "");
        s = e + 1;
    }
    return out.empty() ? "none" : out;
}

std::string downloads(const ArchiveSite& site, const IndexedSpectrum& s)
{
    std::string out = "<p>downloads: " + html_link(site, s.name, s.name);
    if (served(site)) {
        out += " · " + html_link(site, s.name + ".csv", "CSV") + " · " + html_link(site, s.name + ".fits", "FITS");
        // SIZE_MAX marks a spectrum that belongs to no observation, so there is no merge to offer.
        // The merge is addressed by this spectrum's own file name, not by a name of its own.
        if (s.observation != SIZE_MAX)
            out += " · the observation merged: " + html_link(site, "merged/" + s.name, ".sx" + std::string(1, archive_digit(s.number))) +
                   ", " + html_link(site, "merged/" + s.name + ".fits", "FITS");
    }
    return out + "</p>\n";
}

// Which station gave which chunks of spectrum `s` (each station's file linked), the chunks
// only one gave, the chunks still missing and who sent the header.
std::string shares(const ArchiveSite& site, const IndexedPass& pass, const IndexedSpectrum& s)
{
    // Eight slots a map byte: a map of 4 bytes gives 32 slots. An empty map gives 0, and every
    // range list then reads "none".
    const uint32_t slots = uint32_t(s.map.size()) * 8;
    std::vector<const IndexedSpectrum*> of;
    // Slots are compared by number between the shares, so a share whose map has another size is
    // left out. The pointers refer into pass.shares and also serve as identities in `only` below.
    for (const IndexedSpectrum& share : pass.shares)
        if (share.number == s.number && share.readable && share.map.size() == s.map.size()) of.push_back(&share);
    std::string out;
    if (!of.empty()) {
        out += "<div class=\"scroll\"><table>\n<tr><th>station</th><th>chunks</th><th>chunks</th>"
               "<th>only this station</th><th>header</th></tr>\n";
        std::string senders;
        for (const IndexedSpectrum* share : of) {
            // A slot is this station's alone when its share has it and no other share in `of`
            // does. If one share has 0-3 and another 2-5, the first is credited with 0-1 and the
            // second with 4-5; a single share is credited with all it has.
            auto only = [&](uint32_t slot) {
                if (!has_chunk(share->map, slot)) return false;
                for (const IndexedSpectrum* other : of)
                    if (other != share && has_chunk(other->map, slot)) return false;
                return true;
            };
            out += "<tr><td>" + html_link(site, share->name, share->station) + "</td><td class=\"n\">" +
                   std::to_string(share->figures.present_chunks) + "</td><td>" +
                   slot_ranges(slots, [&](uint32_t slot) { return has_chunk(share->map, slot); }) + "</td><td>" +
                   slot_ranges(slots, only) + "</td><td>" + (share->header.empty() ? "no" : "yes") + "</td></tr>\n";
            if (!share->header.empty()) senders += (senders.empty() ? "" : ", ") + html_escaped(share->station);
        }
        out += "</table></div>\n<p>header sent by: " + (senders.empty() ? std::string("no station") : senders) + "</p>\n";
    }
    // This goes by the map of the spectrum itself, not by the shares, so it is written even when
    // no share qualified for the table.
    out += "<p>chunks missing: " + slot_ranges(slots, [&](uint32_t slot) { return !has_chunk(s.map, slot); }) + "</p>\n";
    return out;
}

std::string pass_time(const IndexedPass& pass)
{
    return utc_text(pass.time);
}

}  // namespace

std::string archive_pass_page(const ArchiveSite& site, const ArchiveIndex& index, const std::string& name)
{
    const IndexedPass* pass = find_pass(index, name);
    // The empty string tells the caller that there is no such pass; a page that was made always
    // has at least its heading.
    if (!pass) return "";
    std::string html = html_start("pass of " + pass_time(*pass));
    html += "<h1>pass of " + html_escaped(pass_time(*pass)) + "</h1>\n";
    if (served(site)) html += "<p>" + html_link(site, "passes", "all passes") + "</p>\n";
    return html + archive_pass_section(site, index, *pass, true) + html_end;
}

// `pictures` also sets the heading levels. When true, the title is left to the page around the
// section, spectra are h2 and pictures are added; when false, the section writes its own h2,
// spectra drop to h3 and no spectrum file is read.
std::string archive_pass_section(const ArchiveSite& site, const ArchiveIndex& index, const IndexedPass& pass,
                                 bool pictures)
{
    std::string html = "<section id=\"" + html_escaped(pass.stem) + "\">\n";
    if (!pictures) html += "<h2>pass of " + html_escaped(pass_time(pass)) + "</h2>\n";
    // A pass can be known from its spectrum files alone; size and end time are then not shown, and
    // the stem stands in for the capture's name.
    if (pass.capture)
        html += "<p>capture " + html_link(site, pass.name, pass.name) + ", " + std::to_string(pass.size) +
                " bytes, ended " + html_escaped(utc_text(pass.end)) + "; stations: ";
    else
        html += "<p>spectrum files of " + html_escaped(pass.stem) + ", whose capture is not in the folder; stations: ";
    for (size_t i = 0; i < pass.stations.size(); ++i) html += (i ? ", " : "") + html_escaped(pass.stations[i]);
    html += pass.stations.empty() ? "not told apart</p>\n" : "</p>\n";
    if (pass.spectra.empty()) html += "<p>no spectrum found</p>\n";
    const std::string level = pictures ? "h2" : "h3";
    for (const IndexedSpectrum& s : pass.spectra) {
        html += "<section>\n<" + level + ">spectrum " + std::to_string(s.number) + ": " + html_escaped(s.header_shown) +
                "</" + level + ">\n";
        // The section is closed here before moving on, so the tags stay balanced and neither
        // figures nor map of an unreadable file are used.
        if (!s.readable) {
            html += "<p>" + html_link(site, s.name, s.name) + ": not a readable spectrum file</p>\n</section>\n";
            continue;
        }
        html += "<p>" + completeness_text(s.figures, s.has_figures);
        if (s.has_figures)
            html += ", average " + hundredths(s.figures.average_x100) + ", standard deviation " +
                    hundredths(s.figures.stddev_x100);
        // The bound also turns away SIZE_MAX, the mark for no observation, so the lookup below
        // stays in range.
        if (served(site) && s.observation < index.observations.size())
        {
            const size_t passes = index.observations[s.observation].passes.size();
            html += "; " + html_link(site, "spectrum/" + std::to_string(s.number),
                                     "its observation: " + std::to_string(passes) + (passes == 1 ? " pass" : " passes"));
        }
        html += "</p>\n";
        SxFile file;
        std::string error;
        // When served, the test stops before the read and html_picture gets an empty SxFile along
        // with the picture's link. Otherwise the file is read now, and one that cannot be read
        // only loses its picture: `error` is dropped and the rest of the section is still written.
        if (pictures &&
            (served(site) || sx_read_file_at(site.dir_fd, s.name, spectrum_read_no_follow, s.name, file, error) == sx_ok))
            html += html_picture(site, s.name + ".png", file, "the spectrum " + s.name);
        html += shares(site, pass, s) + downloads(site, s) + "</section>\n";
    }
    if (!pass.sides.empty()) {
        html += "<p>side files:";
        for (const std::string& side : pass.sides) {
            html += ' ';
            html += html_link(site, side, side);
        }
        html += "</p>\n";
    }
    return html + "</section>\n";
}

std::string archive_spectrum_page(const ArchiveSite& site, const ArchiveIndex& index, int number)
{
    std::string title = "spectrum " + std::to_string(number) + " in " + site.title;
    std::string html = html_start(title) + "<h1>" + html_escaped(title) + "</h1>\n";
    if (served(site)) html += "<p>" + html_link(site, "passes", "all passes") + "</p>\n";
    bool any = false;
    // One number can belong to several observations, told apart by header text, so each match gets
    // a section with its own passes, stations and merge.
    for (const Observation& o : index.observations) {
        if (o.number != number) continue;
        any = true;
        html += "<section>\n<h2>" + html_escaped(o.header.empty() ? "without header text" : o.header_shown) + "</h2>\n";
        // The set lists a station once however many of the passes it took part in, in sorted
        // order.
        std::set<std::string> stations;
        html += "<p>" + std::to_string(o.passes.size()) + (o.passes.size() == 1 ? " pass:" : " passes:");
        for (size_t p : o.passes) {
            const IndexedPass& pass = index.passes[p];
            stations.insert(pass.stations.begin(), pass.stations.end());
            const std::string time = pass_time(pass);
            html += ' ';
            // Only a pass with a capture is linked, and only when served; otherwise its time
            // stands as plain text.
            html += served(site) && pass.capture ? html_link(site, "pass/" + pass.name, time) : html_escaped(time);
            for (const IndexedSpectrum& s : pass.spectra)
                if (s.number == number) html += " (" + html_link(site, s.name, completeness_text(s.figures, s.has_figures)) + ")";
        }
        html += "</p>\n<p>stations: ";
        for (auto s = stations.begin(); s != stations.end(); ++s) html += (s == stations.begin() ? "" : ", ") + html_escaped(*s);
        html += stations.empty() ? "not told apart</p>\n" : "</p>\n";
        SxFile merged;
        // The first file's name stands for the whole observation in the merge call and in the
        // links below. front() needs `files` to hold at least one name.
        const std::string& first = o.files.front();
        // Without a merge this section is closed and the loop goes on, so the other observations
        // of the number still appear.
        if (archive_merge_observation(site, index, first, merged) != sx_ok) {
            html += "<p>its files cover different blocks: no merge</p>\n</section>\n";
            continue;
        }
        html += "<p>" + std::string(o.files.size() > 1 ? "merged: " : "") + completeness_text(merged.figures, merged.has_figures);
        if (served(site))
            html += "; " + html_link(site, "merged/" + first, "merged .sx" + std::string(1, archive_digit(number))) + ", " +
                    html_link(site, "merged/" + first + ".fits", "FITS");
        html += "</p>\n" + html_picture(site, "merged/" + first + ".png", merged, "the observation merged") + "</section>\n";
    }
    // An unknown number still gives a full page with this line, unlike archive_pass_page, which
    // returns an empty string for an unknown pass.
    if (!any) html += "<p>no pass holds it</p>\n";
    return html + html_end;
}

int archive_merge_observation(const ArchiveSite& site, const ArchiveIndex& index, const std::string& name,
                              SxFile& merged)
{
    // `name` may be that of a spectrum file in the observation; the merge then takes all of the
    // observation's files, not just that one. An unknown name gives sx_bad_input before any file
    // is opened.
    const Observation* observation = observation_of(index, name);
    if (!observation) return sx_bad_input;
    SxMergeOptions options;
    // The observation's files are names within the archive's folder, so they must be opened
    // relative to its descriptor, not to the working directory.
    options.dir_fd = site.dir_fd;
    options.read_flags = spectrum_read_no_follow;
    SxMergeNotes notes;  // differing chunks are for the merge command's user, not the page
    return sx_merge_files(observation->files, options, merged, notes);
}
