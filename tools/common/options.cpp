/*
 * Walks a command's words against its option table, handing each value to the option's take at
 * once and collecting the other words; also spots requests for help and parses bounded decimal
 * numbers.
 */
#include "common/options.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "common/failure.h"

std::vector<std::string> ParseArgs(const std::vector<std::string>& args,
                                   std::initializer_list<Option> table) {
    std::vector<std::string> words;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') {
            words.push_back(arg);
            continue;
        }
        const Option* found = nullptr;
        std::string value;
        bool inline_value = false;
        for (const Option& option : table) {
            size_t n = strlen(option.name);
            if (arg == option.name) {
                found = &option;
            } else if (option.missing && n > 2 && arg.size() > n &&
                       arg.compare(0, n, option.name) == 0 && arg[n] == '=') {
                // Only long names that take a value get here: --frames=8 yields "8", --frames= an
                // empty value, and -o=x does not match -o.
                found = &option;
                value = arg.substr(n + 1);
                inline_value = true;
            }
            if (found) break;
        }
        if (!found) UsageError("unknown option '" + arg + "'");
        if (found->missing && !inline_value) {
            if (i + 1 == args.size()) UsageError(found->missing);
            // The next word is taken as it is, even when it starts with '-'; advancing i keeps it
            // from being read as an option.
            value = args[++i];
        }
        found->take(value);
    }
    return words;
}

bool WantsHelp(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& arg) { return arg == "--help" || arg == "-h"; });
}

bool ParseNumber(const std::string& text, long min, long max, long* value) {
    // Eighteen digits stay below 2^63, so strtol cannot overflow a 64-bit long; leading zeros
    // count towards the limit.
    if (text.empty() || text.size() > 18) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    long number = strtol(text.c_str(), nullptr, 10);
    if (number < min || number > max) return false;
    *value = number;
    return true;
}
