// orbisynth's command line, read with getopt_long. Each option that sets a number of the
// plan, adds one to a list or sets flags is a row of a table; the others (the OUTPUT,
// help, version, option files, the seed, the block range, the size) have cases of their
// own. Messages name the option as the table of long options spells it.
#include "synth_options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "shared/gnu_options.h"

namespace {

// orbisynth's options. Long ones have codes from 256 on, so that optopt tells a long
// option from the short -f and -h.
enum SynthOption {
    o_seed = 256, o_spectrum, o_blocks, o_no_header, o_shuffle, o_missing, o_drop, o_repeat, o_random_samples,
    o_same_samples, o_headers, o_other, o_photo, o_photo_number, o_foreign, o_noise, o_noise_bytes, o_fend_runs,
    o_shared_fends, o_ports, o_repeaters, o_bad, o_long, o_long_bytes, o_cut, o_size, o_file, o_help, o_version,
};

const option synth_options[] = {
    {"seed", required_argument, nullptr, o_seed},
    {"spectrum", required_argument, nullptr, o_spectrum},
    {"blocks", required_argument, nullptr, o_blocks},
    {"no-header", no_argument, nullptr, o_no_header},
    {"shuffle", no_argument, nullptr, o_shuffle},
    {"missing", required_argument, nullptr, o_missing},
    {"drop", required_argument, nullptr, o_drop},
    {"repeat", required_argument, nullptr, o_repeat},
    {"random-samples", no_argument, nullptr, o_random_samples},
    {"same-samples", no_argument, nullptr, o_same_samples},
    {"headers", required_argument, nullptr, o_headers},
    {"other", required_argument, nullptr, o_other},
    {"photo", required_argument, nullptr, o_photo},
    {"photo-number", required_argument, nullptr, o_photo_number},
    {"foreign", required_argument, nullptr, o_foreign},
    {"noise", required_argument, nullptr, o_noise},
    {"noise-bytes", required_argument, nullptr, o_noise_bytes},
    {"fend-runs", no_argument, nullptr, o_fend_runs},
    {"shared-fends", no_argument, nullptr, o_shared_fends},
    {"ports", no_argument, nullptr, o_ports},
    {"repeaters", required_argument, nullptr, o_repeaters},
    {"bad", required_argument, nullptr, o_bad},
    {"long", required_argument, nullptr, o_long},
    {"long-bytes", required_argument, nullptr, o_long_bytes},
    {"cut", no_argument, nullptr, o_cut},
    {"size", required_argument, nullptr, o_size},
    {"file", required_argument, nullptr, o_file},
    {"help", no_argument, nullptr, o_help},
    {"version", no_argument, nullptr, o_version},
    {nullptr, 0, nullptr, 0},
};

// Option files may name option files, but not for ever (a file that names itself).
constexpr int max_option_files = 16;

// The options whose whole-number value, from `low` to `high`, goes into one field of the
// plan or is added to one of its lists.
struct NumberOption {
    int code;
    uint64_t low, high;
    int SynthPlan::*field = nullptr;
    std::vector<int> SynthPlan::*list = nullptr;
};
const NumberOption number_options[] = {
    {o_spectrum, 0, 15, &SynthPlan::number},
    {o_missing, 0, 100, &SynthPlan::missing_percent},
    {o_drop, 0, 4095, nullptr, &SynthPlan::missing_chunks},
    {o_repeat, 0, 100, &SynthPlan::repeat_percent},
    {o_headers, 0, 100000, &SynthPlan::extra_headers},
    {o_other, 0, 15, nullptr, &SynthPlan::other_numbers},
    {o_photo, 0, 100000, &SynthPlan::photo_frames},
    {o_photo_number, 0, 15, &SynthPlan::photo_number},
    {o_foreign, 0, 100000, &SynthPlan::foreign_frames},
    {o_noise, 0, 100000, &SynthPlan::noise_stretches},
    {o_noise_bytes, 1, 100000, &SynthPlan::noise_bytes},
    {o_repeaters, 0, 8, &SynthPlan::repeaters},
    {o_bad, 0, 100000, &SynthPlan::bad_frames},
    {o_long, 0, 100000, &SynthPlan::long_frames},
    {o_long_bytes, 1, 100000, &SynthPlan::long_frame_bytes},
};

// The options without a value: each sets the flags of its rows.
struct FlagOption {
    int code;
    bool SynthPlan::*flag;
    bool value;
};
const FlagOption flag_options[] = {
    {o_no_header, &SynthPlan::header, false},
    {o_shuffle, &SynthPlan::shuffle, true},
    {o_random_samples, &SynthPlan::random_samples, true},
    {o_same_samples, &SynthPlan::random_samples, true},
    {o_same_samples, &SynthPlan::same_samples, true},
    {o_fend_runs, &SynthPlan::fend_runs, true},
    {o_shared_fends, &SynthPlan::shared_fends, true},
    {o_ports, &SynthPlan::random_ports, true},
    {o_cut, &SynthPlan::cut_last, true},
};

const NumberOption* number_option(int code)
{
    for (const NumberOption& n : number_options)
        if (n.code == code) return &n;
    return nullptr;
}

// Sets the flags of option `code`; false when it is no flag option.
bool set_flags(int code, SynthPlan& plan)
{
    bool found = false;
    for (const FlagOption& f : flag_options)
        if (f.code == code) {
            plan.*(f.flag) = f.value;
            found = true;
        }
    return found;
}

// A whole number written in decimal digits, from `low` to `high`.
bool decimal(const char* text, uint64_t low, uint64_t high, uint64_t& value)
{
    value = 0;
    if (*text == '\0') return false;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + uint64_t(*c - '0');
        if (value > high) return false;
    }
    return value >= low;
}

// BYTES, or a number of KiB or MiB with a K or M behind it (1.5M allowed); at most 4e9.
bool capture_size(const char* text, uint64_t& bytes)
{
    std::string whole = text, fraction;
    uint64_t unit = 1;
    if (!whole.empty() && (whole.back() == 'K' || whole.back() == 'k')) unit = 1024;
    if (!whole.empty() && (whole.back() == 'M' || whole.back() == 'm')) unit = 1024 * 1024;
    if (unit != 1) whole.pop_back();
    size_t point = whole.find('.');
    if (point != std::string::npos) {
        fraction = whole.substr(point + 1);
        whole.resize(point);
        if (fraction.empty()) return false;
    }
    uint64_t integer = 0, tenths = 0;
    constexpr uint64_t most = 4000000000ull;
    if (!decimal(whole.c_str(), 0, most, integer) || (!fraction.empty() && !decimal(fraction.c_str(), 0, most, tenths)))
        return false;
    double value = (double(integer) + (fraction.empty() ? 0.0 : double(tenths) / pow(10.0, double(fraction.size())))) *
                   double(unit);
    if (value > double(most)) return false;
    bytes = uint64_t(value);
    return true;
}

// FIRST:END, each 0 to 255, FIRST not above END.
bool block_range(const char* text, int& first, int& end, std::string& error)
{
    const char* colon = strchr(text, ':');
    uint64_t f = 0, e = 0;
    if (!colon || !decimal(std::string(text, colon).c_str(), 0, 255, f) || !decimal(colon + 1, 0, 255, e)) {
        error = std::string("--blocks takes FIRST:END, each 0 to 255, not ") + text;
        return false;
    }
    if (f > e) {
        error = std::string("--blocks ") + text + ": the first block comes after the end block (END is exclusive: " +
                std::to_string(f) + ":" + std::to_string(f + 1) + " is one block)";
        return false;
    }
    first = int(f);
    end = int(e);
    return true;
}

// What no single option shows wrong: a chunk dropped that the range does not hold.
bool plan_makes_sense(const SynthPlan& plan, std::string& error)
{
    int chunks = (plan.end_block - plan.first_block) * synth_chunks_per_block;
    for (int chunk : plan.missing_chunks)
        if (chunk >= chunks) {
            error = "--drop " + std::to_string(chunk) + ": blocks " + std::to_string(plan.first_block) + ":" +
                    std::to_string(plan.end_block) +
                    (chunks ? " hold chunks 0 to " + std::to_string(chunks - 1) : std::string(" hold no chunk"));
            return false;
        }
    return true;
}

// The words of an option file: # starts a comment that runs to the line's end.
bool option_file_words(const char* path, std::vector<std::string>& words, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = std::string("cannot read the option file ") + path + ": " + strerror(errno);
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream line_words(line.substr(0, line.find('#')));
        for (std::string w; line_words >> w;) words.push_back(w);
    }
    if (in.bad()) {
        error = std::string("cannot read the option file ") + path + ": " + strerror(errno);
        return false;
    }
    return true;
}

// The whole number `text` given to option `code`, from `low` to `high`, into `v`.
bool number_value(int code, const char* text, uint64_t low, uint64_t high, uint64_t& v, std::string& error)
{
    if (decimal(text, low, high, v)) return true;
    const option* o = synth_options;
    while (o->val != code) ++o;
    error = std::string("--") + o->name + " takes a whole number from " + std::to_string(low) + " to " +
            std::to_string(high) + ", not " + (*text ? text : "nothing");
    return false;
}

// An option that only sets something of the plan, with its value `text` (nullptr for a
// flag). 1 set, 0 refused (the reason in `error`), -1 when `code` is no such option.
int set_plan_option(int code, const char* text, SynthPlan& plan, std::string& error)
{
    if (set_flags(code, plan)) return 1;
    uint64_t v = 0;
    if (const NumberOption* n = number_option(code)) {
        if (!number_value(code, text, n->low, n->high, v, error)) return 0;
        if (n->field) plan.*(n->field) = int(v);
        if (n->list) (plan.*(n->list)).push_back(int(v));
        return 1;
    }
    switch (code) {
    case o_seed:
        if (!number_value(code, text, 0, 0xFFFFFFFFu, v, error)) return 0;
        plan.seed = uint32_t(v);
        return 1;
    case o_blocks:
        return block_range(text, plan.first_block, plan.end_block, error) ? 1 : 0;
    case o_size:
        if (capture_size(text, plan.target_bytes)) return 1;
        error = std::string("--size takes BYTES, or a number with K or M behind it, up to 4000000000 bytes, not ") +
                (*text ? text : "nothing");
        return 0;
    default:
        return -1;
    }
}

bool take_output(const char* name, std::string& output, std::string& error)
{
    if (!output.empty()) {
        error = "one OUTPUT only: " + output + " and " + name;
        return false;
    }
    output = name;
    if (output.empty()) error = "OUTPUT is an empty name";
    return !output.empty();
}

int parse_words(const std::vector<std::string>& words, SynthPlan& plan, std::string& output, std::string& error,
                int files_read)
{
    GetoptWords line("orbisynth", words);
    char** argv = line.argv.data();
    int argc = line.argc;
    // "-" first: the OUTPUT comes back in its place among the options, and "--" ends the
    // options with optind just behind it; ':' tells a missing value from an unknown
    // option. optind 0 starts afresh.
    optind = 0;
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, "-:hf:", synth_options, nullptr)) != -1;) {
        switch (c) {
        case 1:
            if (!take_output(optarg, output, error)) return synth_refused;
            break;
        case 'h':
        case o_help:
            return synth_help;
        case o_version:
            return synth_version;
        case 'f':
        case o_file: {
            // The file's words stand in for the option, before the rest of the line, so
            // that later options still override them.
            if (files_read >= max_option_files) {
                error = "more than " + std::to_string(max_option_files) + " option files (does one name itself?)";
                return synth_refused;
            }
            std::vector<std::string> rest;
            if (!option_file_words(optarg, rest, error)) return synth_refused;
            rest.insert(rest.end(), words.begin() + (optind - 1), words.end());
            return parse_words(rest, plan, output, error, files_read + 1);
        }
        default:
            int set = set_plan_option(c, optarg, plan, error);
            if (set == 0) return synth_refused;
            if (set < 0) {
                error = gnu_option_error(c, argv[optind - 1], synth_options);
                return synth_refused;
            }
        }
    }
    // After "--", every word is the OUTPUT.
    for (int i = optind; i < argc; ++i)
        if (!take_output(argv[i], output, error)) return synth_refused;
    return plan_makes_sense(plan, error) ? synth_run : synth_refused;
}

}  // namespace

int synth_parse_options(const std::vector<std::string>& arguments, SynthPlan& plan, std::string& output,
                        std::string& error)
{
    return parse_words(arguments, plan, output, error, 0);
}
