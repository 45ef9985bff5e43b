// Text from a file on its way to a terminal: what is escaped and what is kept.
#include <gtest/gtest.h>

#include "common/failure.h"

namespace {

// One row of the table: what labels the case, text goes into Printable, and shown is the exact
// string it must return.
struct PrintableCase {
    const char* what;
    std::string text;
    std::string shown;
};

// gtest finds this overload by argument-dependent lookup, so a case is reported by its label
// instead of a dump of the struct.
void PrintTo(const PrintableCase& c, std::ostream* os) { *os << c.what; }

class PrintableTest : public testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableTest, EscapesControlsAndKeepsText) {
    EXPECT_EQ(Printable(GetParam().text), GetParam().shown);
}

// A rejected sequence is escaped byte by byte with two lowercase hex digits, so a newline becomes
// \x0a and the cut e6 97 becomes \xe6\x97. Some literals are split in two because a hex escape
// swallows all hex digits after it: unsplit, \x9b2J would start with the single escape \x9b2.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintableTest,
    testing::Values(PrintableCase{"plain ASCII", "FMV/OPN.STM", "FMV/OPN.STM"},
                    PrintableCase{"UTF-8 kept", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\xac",
                                  "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\xac"},
                    PrintableCase{"an OSC title sequence", "\x1b]0;owned\x07OPN.STM",
                                  "\\x1b]0;owned\\x07OPN.STM"},
                    PrintableCase{"newline, tab, DEL", "a\nb\tc\x7f", "a\\x0ab\\x09c\\x7f"},
                    PrintableCase{"C1 CSI as UTF-8",
                                  "\xc2\x9b"
                                  "2J",
                                  "\\xc2\\x9b2J"},
                    PrintableCase{"a lone 8-bit CSI",
                                  "\x9b"
                                  "2J",
                                  "\\x9b2J"},
                    PrintableCase{"a cut sequence at the end", "ab\xe6\x97", "ab\\xe6\\x97"},
                    PrintableCase{"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
                    PrintableCase{"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
                    PrintableCase{"no-break space kept",
                                  "a\xc2\xa0"
                                  "b",
                                  "a\xc2\xa0"
                                  "b"}));

}  // namespace
