// The run options: filled from QK.VID, QK.BAT and QK.LOG, then from the option arguments,
// so that an option always overrides the environment. Also the program name, the usage
// text and the closing banner. An unknown option ends the process here, before anything
// is reserved or opened.
#include "common/settings.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <strings.h>

#include "pc/dos/dos_files.h"
#include "pc/dos/dos_process.h"

Settings settings;

void reset_settings()
{
    settings.batch_level = 0;
    settings.adapter_selector = 0;
    settings.log_enabled = false;
    settings.log_name = "spectrum.log";
    settings.picture_extract = false;
}

std::string program_name(const char* invocation_path)
{
    if (dos_major_version() <= 2) return "orbiplot.exe";
    const char* path = invocation_path ? invocation_path : "";
    const char* slash = strrchr(path, '/');
    const char* backslash = strrchr(path, '\\');
    const char* last = slash > backslash ? slash : backslash;
    if (!last) last = strrchr(path, ':');
    return last ? std::string(last + 1) : std::string(path);
}

namespace {

struct VideoName {
    const char* name;
    int16_t selector;
};

// In the order they are compared.
constexpr VideoName video_names[] = {
    {"VGA", 7}, {"EGAVGA", 6}, {"EGA", 5}, {"CGA", 4}, {"CGA4", 3},
    {"HGA", 1}, {"MGA", 2},    {"TXT", 2}, {"TEXT", 2},
};

// The batch number after /b or /s: leading white space, a sign, digits, anything after
// ignored. A number that does not fit, like any outside 0 to 2, gives level 1.
void apply_batch_number(const char* rest)
{
    settings.batch_level = 1;
    const char* p = rest;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!isdigit(static_cast<unsigned char>(*p))) return;
    long long value = 0;
    bool overflow = false;
    for (; isdigit(static_cast<unsigned char>(*p)); ++p) {
        if (value > (LLONG_MAX - 9) / 10) overflow = true;
        else value = value * 10 + (*p - '0');
    }
    if (negative) value = -value;
    if (!overflow && value >= 0 && value <= 2) settings.batch_level = int16_t(value);
}

}  // namespace

void read_environment()
{
    if (const char* vid = dos_getenv("QK.VID")) {
        while (*vid == ' ') ++vid;
        for (const VideoName& v : video_names) {
            if (strcasecmp(vid, v.name) == 0) {
                settings.adapter_selector = v.selector;
                break;
            }
        }
    }
    if (dos_getenv("QK.BAT")) settings.batch_level = 1;
    if (dos_getenv("QK.LOG")) settings.log_enabled = true;
}

void parse_option(const char* argument, bool last_word)
{
    char letter = static_cast<char>(tolower(static_cast<unsigned char>(argument[1])));
    const char* rest = argument[1] ? argument + 2 : argument + 1;
    switch (letter) {
    case 'a': settings.adapter_selector = 3; break;
    case 'b': apply_batch_number(rest); break;
    case 'c': settings.adapter_selector = 4; break;
    case 'd': settings.adapter_selector = 6; break;
    case 'e': settings.adapter_selector = 5; break;
    case 'h': settings.adapter_selector = 1; break;
    case 'l':
        settings.log_enabled = true;
        if (*rest) settings.log_name = rest;
        break;
    case 's':
        settings.picture_extract = true;
        apply_batch_number(rest);
        break;
    case 't': settings.adapter_selector = 2; break;
    case 'v': settings.adapter_selector = 7; break;
    default: {
        dos_printf("orbiplot: unknown switch %s\a\n", argument);
        if (last_word) hint_switch_path(argument);
        // The status is the letter's code plus one; the process status keeps only 8 bits,
        // so the letter FFh would end with 0 and look like success: it ends with 255.
        int status = static_cast<unsigned char>(letter) + 1;
        dos_terminate(status > 255 ? 255 : status);
    }
    }
}

void hint_switch_path(const char* word)
{
    // A slash, a name of two characters or more, a slash: /srv/..., /home/...; a switch
    // with a value (/lspectrum.log, /b2) has no second slash so early.
    const char* second = word[0] == '/' ? strchr(word + 1, '/') : nullptr;
    if (!second || second - word < 3) return;
    std::string text = std::string("orbiplot: ") + word +
                       " was read as a switch, as every word that begins with / is: name a capture file by a relative path";
    const char* last = strrchr(word, '/');
    if (last[1]) text += std::string(" (./") + (last + 1) + " in the folder " + std::string(word, last) + ")";
    text += "\n";
    dos_stderr_text(text.c_str());
}

void print_usage(const std::string& name)
{
    std::string shown = name;
    for (char& c : shown) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    size_t dot = shown.find('.');
    if (dot != std::string::npos) shown.erase(dot);
    dos_printf("usage:   %s [ /b[0|1|2] ][ /l[filename] ][ /h | /t | /c | /e ] filename.raw [ filename.raw ...]\n",
               shown.c_str());
    dos_printf("example: %s /lspectrum.jan /b firstpic.raw secndpic.raw *.qx?\n", shown.c_str());
    static const char* const lines[] = {
        "options: \n /t to force use of text adapter\n",
        " /h to force use of HGA adapter\n",
        " /c to force use of CGA 640x200 2 color adapter\n",
        " /a to force use of CGA 320x200 4 color adapter\n",
        " /e to force use of EGA adapter\n",
        " /d to allow use of VGA palette in EGA mode\n",
        " /v to allow use of VGA adapter\n",
        " /s for PHOTO extract\n",
        " /b for batch mode (automatic save)\n",
        " /l for log file; default is \"spectrum.log\"\n",
    };
    for (const char* line : lines) dos_stdout_text(line);
}

void print_banner(const std::string& name)
{
    dos_printf("%s version 6-Apr-93.  Spectrum extractor for SPECT and PHOTO packets.\n", name.c_str());
}
