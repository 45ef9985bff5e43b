// The one option parser of the tool's commands: a table of options, each
// with its name, whether it takes a value, and where that value goes.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

struct Option {
    const char* name;  // "--frames", "-o"
    // The usage error when its value is missing ("--frames needs a number");
    // null for an option without a value.
    const char* missing;
    // Takes each occurrence's value (empty for an option without one), in
    // the order given; may reject it with a UsageError.
    std::function<void(const std::string& value)> take;
};

// Splits args into options and the other words, which it returns in order.
// A value follows its option as the next word, or for a long option after
// "=" ("--frames=8"). A word that starts with '-' and names no option of the
// table is a usage error ("-" alone is a word).
std::vector<std::string> ParseArgs(const std::vector<std::string>& args,
                                   std::initializer_list<Option> table);

// Whether args ask for help.
bool WantsHelp(const std::vector<std::string>& args);

// A decimal number from min to max.
bool ParseNumber(const std::string& text, long min, long max, long* value);
