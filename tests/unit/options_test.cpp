// The tool's option parser: which words are options, where values come from,
// and the usage errors it gives.
#include "common/options.h"

#include <gtest/gtest.h>

#include "common/failure.h"

namespace {

struct ParseCase {
    std::vector<std::string> args;
    std::string parsed;  // "words|kind|json", or the usage error
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    for (const std::string& arg : c.args) *os << "'" << arg << "' ";
}

// The words, --kind's last value and whether --json came, or the error.
std::string Parse(const std::vector<std::string>& args) {
    std::string kind = "-";
    bool json = false;
    try {
        std::vector<std::string> words = ParseArgs(
            args, {{"--json", nullptr, [&](const std::string&) { json = true; }},
                   {"--kind", "--kind needs a kind", [&](const std::string& v) { kind = v; }},
                   {"-o", "-o needs OUT", [&](const std::string& v) { kind = "o:" + v; }}});
        std::string text;
        for (const std::string& word : words) text += word + ",";
        return text + "|" + kind + "|" + (json ? "json" : "");
    } catch (const Failure& failure) {
        EXPECT_TRUE(failure.usage);
        EXPECT_EQ(failure.exitCode, 2);
        return failure.reason;
    }
}

const ParseCase kParseCases[] = {
    {{"a", "b"}, "a,b,|-|"},
    {{"--kind", "lms", "a"}, "a,|lms|"},
    {{"a", "--kind=lms"}, "a,|lms|"},
    {{"--kind=", "a"}, "a,||"},
    // The last of two values counts.
    {{"--kind", "x", "--kind=y"}, "|y|"},
    // A value that looks like an option is still the value.
    {{"--kind", "--json"}, "|--json|"},
    {{"--json", "-", "a"}, "-,a,|-|json"},
    {{"-o", "out"}, "|o:out|"},
    {{"--kind"}, "--kind needs a kind"},
    {{"a", "-o"}, "-o needs OUT"},
    // Only long options take "=", and a name must match whole.
    {{"-o=out"}, "unknown option '-o=out'"},
    {{"--kinds", "x"}, "unknown option '--kinds'"},
    {{"--json=1"}, "unknown option '--json=1'"},
    {{"--kin=x"}, "unknown option '--kin=x'"},
    {{"-x"}, "unknown option '-x'"},
};

class Options : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Options, ParseAsTheTableSays) { EXPECT_EQ(Parse(GetParam().args), GetParam().parsed); }

INSTANTIATE_TEST_SUITE_P(Cases, Options, ::testing::ValuesIn(kParseCases));

TEST(Options, TheFirstBadWordIsTheOneReported) {
    EXPECT_EQ(Parse({"--bad", "--kind"}), "unknown option '--bad'");
    EXPECT_EQ(Parse({"--kind", "k", "--json", "--worse"}), "unknown option '--worse'");
}

}  // namespace
