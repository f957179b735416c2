// What the tools beside orbiplot share of their command lines, read with getopt_long as
// GNU commands read theirs. Header only: each tool stays a program of its own.
#pragma once
#include <getopt.h>

#include <string>
#include <vector>


// What getopt_long refused, as a message: `result` is its '?' or ':', `word` the word it
// stopped at, `long_options` the table it read. Long options have codes from 256 on, so
// optopt tells a long option given a value it takes none of (its code) from an unknown
// short one (a letter) and from an unknown or ambiguous long one (0).
inline std::string gnu_option_error(int result, const char* word, const option* long_options)
{
    std::string name = word;
    name = name.substr(0, name.find('='));
    if (optopt > 0 && optopt < 256)
        return std::string(result == ':' ? "option -" : "unknown option -") + char(optopt) +
               (result == ':' ? " needs a value" : "");
    if (result == ':') return "option " + name + " needs a value";
    if (optopt != 0) return "option " + name + " takes no value";
    std::string matches;
    int count = 0;
    for (const option* o = long_options; o->name; ++o)
        if (name.size() > 2 && std::string(o->name).rfind(name.substr(2), 0) == 0) {
            matches += std::string(count++ ? ", --" : "--") + o->name;
        }
    if (count > 1) return "ambiguous option " + name + " (" + matches + ")";
    return "unknown option " + name;
}

// A command line's words as getopt_long takes them: behind a program name and ending in a
// null pointer, in copies of their own (getopt_long may reorder them). Not copied or
// moved, so `argv` keeps pointing into `copy`. Made, it sets getopt to start afresh
// (optind 0) and to print nothing of its own (opterr 0): each tool words its refusals.
struct GetoptWords {
    GetoptWords(const char* program, const std::vector<std::string>& words) : copy(words)
    {
        argv.push_back(const_cast<char*>(program));
        for (std::string& word : copy) argv.push_back(word.data());
        argv.push_back(nullptr);
        argc = int(argv.size()) - 1;
        optind = 0;
        opterr = 0;
    }
    GetoptWords(const GetoptWords&) = delete;
    GetoptWords& operator=(const GetoptWords&) = delete;

    // getopt_long's next answer over these words; -1 at the end of the options.
    int next(const char* short_options, const option* long_options)
    {
        return getopt_long(argc, argv.data(), short_options, long_options, nullptr);
    }
    // The message for what getopt_long just refused (`result` '?' or ':').
    std::string refused(int result, const option* long_options) const
    {
        return gnu_option_error(result, argv[optind - 1], long_options);
    }

    std::vector<std::string> copy;
    std::vector<char*> argv;
    int argc;
};
