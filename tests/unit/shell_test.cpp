/*
 * Checks the player's start-up, from the command-line text to a running message loop. The text
 * rules (stream kind, program name, quotes) are tested as plain calls over tables. The start-up
 * tests run the whole of WinMain through RunWinMain and then read what the fake platform recorded:
 * windows, message boxes, threads and the order of calls. Those records and the player's globals
 * outlive a single run, so the start-up fixtures call FreshProcess first. Files to be found, and
 * failures to be forced, must be set up between that reset and RunWinMain.
 */
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "format/stream_names.h"
#include "platform/common/startup.h"
#include "playback/playback.h"
#include "support.h"

namespace {

struct IdentifyCase {
    const char* text;
    int kind;
};

class Identify : public ::testing::TestWithParam<IdentifyCase> {};

// Runs the player's own matcher; the next test puts the same table through the format library's
// matcher, so a row added below has to hold for both.
TEST_P(Identify, NameAtTheEndDecides) {
    EXPECT_EQ(IdentifyStream(GetParam().text), GetParam().kind) << GetParam().text;
}

// The tools and the desktop's drops match names outside the player; they
// must know a movie exactly as the player does.
TEST_P(Identify, FormatsMatchingAgrees) {
    EXPECT_EQ(StreamKindOfName(GetParam().text), GetParam().kind) << GetParam().text;
}

// The end of the text is compared without regard to ASCII case, and what stands before it does not
// matter: "myopn.stm" still counts as the opening, while "pn.stm" is too short. A trailing space,
// quote or extra letter defeats the match. 0xCD is 'M' with its top bit set, so a fold that masked
// bits off would accept that row by mistake.
INSTANTIATE_TEST_SUITE_P(
    Names, Identify,
    ::testing::Values(
        IdentifyCase{"opn.stm", STREAM_OPENING}, IdentifyCase{"pn.stm", kNoStreamKind},
        IdentifyCase{"C:\\MOVIES\\OPN.STM", STREAM_OPENING},
        IdentifyCase{"myopn.stm", STREAM_OPENING}, IdentifyCase{"BadEnd.Stm", STREAM_ENDING},
        IdentifyCase{"/discs/goodend.stm", STREAM_ENDING},
        IdentifyCase{"GOODEND.STM", STREAM_ENDING}, IdentifyCase{"live1.lms", STREAM_LMS},
        IdentifyCase{"xLIVE2.LMS", STREAM_LMS}, IdentifyCase{"live3.lms", kNoStreamKind},
        IdentifyCase{"intro.stm", kNoStreamKind}, IdentifyCase{"opn.stm ", kNoStreamKind},
        IdentifyCase{"\"opn.stm\"", kNoStreamKind}, IdentifyCase{"opn.stmx", kNoStreamKind},
        IdentifyCase{"", kNoStreamKind},
        // Only ASCII letters fold: a byte of 0x80 and above must match itself.
        IdentifyCase{"opn.st\xcd", kNoStreamKind}, IdentifyCase{"a.stm b/live2.lms", STREAM_LMS}));

struct CommandLineCase {
    const char* commandLine;
    const char* text;
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, ProgramNameIsSkipped) {
    EXPECT_STREQ(CommandLineText(GetParam().commandLine), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, CommandLine,
    ::testing::Values(CommandLineCase{"\"C:\\Program Files\\veldrin.exe\"  \topn.stm", "opn.stm"},
                      CommandLineCase{"veldrin.exe opn.stm", "opn.stm"},
                      CommandLineCase{"veldrin.exe", ""}, CommandLineCase{"\"veldrin.exe\"", ""},
                      CommandLineCase{"\"unterminated name", ""},
                      CommandLineCase{" opn.stm", "opn.stm"},
                      CommandLineCase{"veldrin \"a b\\opn.stm\"  ", "\"a b\\opn.stm\"  "},
                      CommandLineCase{"veldrin a.stm b.stm", "a.stm b.stm"},
                      CommandLineCase{"\"v\"x opn.stm", "x opn.stm"}));

struct UnquoteCase {
    const char* text;
    const char* path;
};

class Unquote : public ::testing::TestWithParam<UnquoteCase> {};

TEST_P(Unquote, OnlyOneEnclosingPairIsRemoved) {
    std::string text = GetParam().text;
    // The text is copied into a writable, terminated buffer that outlives the comparison, so the
    // call may edit it in place and return a pointer into it.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    EXPECT_STREQ(UnquoteDroppedPath(buffer.data()), GetParam().path);
}

// Starting and ending with a quote is not enough: "a" "b" has further quotes inside and stays as
// it is. A single quote also stays, since one character cannot be both the opening and the closing
// one.
INSTANTIATE_TEST_SUITE_P(
    Explorer, Unquote,
    ::testing::Values(UnquoteCase{"\"C:\\My Movies\\opn.stm\"", "C:\\My Movies\\opn.stm"},
                      UnquoteCase{"opn.stm", "opn.stm"}, UnquoteCase{"\"a\" \"b\"", "\"a\" \"b\""},
                      UnquoteCase{"\"opn.stm", "\"opn.stm"}, UnquoteCase{"\"", "\""},
                      UnquoteCase{"\"\"", ""}, UnquoteCase{"", ""}));

class StartUp : public ::testing::Test {
protected:
    void SetUp() override { FreshProcess(); }
};

struct EndingCase {
    const char* text;
    // When true, the fake serves an empty file under this name before the run; when false, opening
    // the name fails.
    bool serveFile;
    const char* message;
    const char* caption;
    int exitCode;
};

class StartUpEnding : public ::testing::TestWithParam<EndingCase> {
protected:
    void SetUp() override { FreshProcess(); }
};

TEST_P(StartUpEnding, MessageCaptionAndExitCode) {
    const EndingCase& c = GetParam();
    // The refused names are served on purpose, so their message must come from the name check and
    // not from a failed open.
    if (c.serveFile) fake::ServeFile(c.text, {});
    int code = RunWinMain(c.text);
    EXPECT_EQ(code, c.exitCode);
    ASSERT_EQ(fake::messageBoxes.size(), 1u);
    EXPECT_EQ(fake::messageBoxes[0].text, c.message);
    EXPECT_EQ(fake::messageBoxes[0].caption, c.caption);
    EXPECT_EQ(fake::messageBoxes[0].owner, nullptr);
    EXPECT_EQ(fake::messageBoxes[0].type, (UINT)MB_OK);
    // The window already exists when these endings are reached, but it has not been shown and no
    // playback thread has been started.
    ASSERT_EQ(fake::windows.size(), 1u);
    EXPECT_FALSE(fake::windows[0]->visible);
    EXPECT_TRUE(fake::threads.empty());
}

const char kUnsupported[] =
    "File is unsupported at this time\nFiles Supported:\nSONIC "
    "CD:\nopn.stm,goodend.stm,badend.stm\n"
    "ECCO THE DOLPHIN:\nlive1.lms,live2.lms\n";

// Text without a supported name ends with -1, a supported name that cannot be opened with 1. The
// last row is taken as one path: its end passes the name check, and then the open fails.
INSTANTIATE_TEST_SUITE_P(
    Table, StartUpEnding,
    ::testing::Values(EndingCase{"", false, "Drag the stm file you wish to play, onto this file",
                                 "VELDRIN 0.004(BETA)", -1},
                      EndingCase{"intro.stm", true, kUnsupported, "VELDRIN (BETA)", -1},
                      EndingCase{"opn.stm ", true, kUnsupported, "VELDRIN (BETA)", -1},
                      EndingCase{"missing/opn.stm", false, "File Cannot Be Opened",
                                 "VELDRIN 0.004(BETA)", 1},
                      EndingCase{"a/opn.stm b/live1.lms", false, "File Cannot Be Opened",
                                 "VELDRIN 0.004(BETA)", 1}));

TEST_F(StartUp, FolderCannotBeOpened) {
    fake::ServeFolder("dir/opn.stm");
    EXPECT_EQ(RunWinMain("dir/opn.stm"), 1);
    ASSERT_EQ(fake::messageBoxes.size(), 1u);
    EXPECT_EQ(fake::messageBoxes[0].text, "File Cannot Be Opened");
}

TEST_F(StartUp, RegisterFailureEndsWithoutMessage) {
    fake::failRegisterClass = true;
    EXPECT_EQ(RunWinMain("opn.stm"), -1);
    EXPECT_TRUE(fake::messageBoxes.empty());
    EXPECT_TRUE(fake::windows.empty());
}

TEST_F(StartUp, CreateFailureEndsWithoutMessage) {
    fake::failCreateWindow = true;
    // The file is available, so the -1 can only come from the window that could not be created.
    fake::ServeFile("opn.stm", {});
    EXPECT_EQ(RunWinMain("opn.stm"), -1);
    EXPECT_TRUE(fake::messageBoxes.empty());
    EXPECT_TRUE(fake::threads.empty());
}

TEST_F(StartUp, ClassRecordAndWindow) {
    fake::ServeFile("opn.stm", {});
    EXPECT_EQ(RunWinMain("opn.stm"), 0);
    ASSERT_EQ(fake::classes.size(), 1u);
    const WNDCLASSA& c = fake::classes[0];
    EXPECT_EQ(c.style, 3u);
    EXPECT_EQ(c.lpfnWndProc, &MainWndProc);
    EXPECT_EQ(c.cbClsExtra, 0);
    EXPECT_EQ(c.cbWndExtra, 0);
    EXPECT_EQ(c.hInstance, nullptr);
    EXPECT_EQ(c.hbrBackground, (HBRUSH)(UINT_PTR)6);
    EXPECT_STREQ(c.lpszMenuName, "VELDRIN");
    EXPECT_STREQ(c.lpszClassName, "VELDRIN");
    ASSERT_EQ(fake::windows.size(), 1u);
    const fake::Window& w = *fake::windows[0];
    EXPECT_EQ(w.title, "VELDRIN");
    EXPECT_EQ(w.className, "VELDRIN");
    EXPECT_EQ(w.style, 0x00CF0000u);
    EXPECT_EQ(w.x, CW_USEDEFAULT);
    EXPECT_EQ(w.width, 264);
    EXPECT_EQ(w.height, 139);
    EXPECT_TRUE(w.destroyed);
}

struct KindCase {
    const char* text;
    int kind;
    // Expected g_fullFrameLimit after start-up; width and height below are the window's size at
    // the end of the run.
    int limit;
    int width;
    int height;
};

class StartUpKind : public ::testing::TestWithParam<KindCase> {
protected:
    void SetUp() override { FreshProcess(); }
};

TEST_P(StartUpKind, LimitSizeAndThread) {
    const KindCase& c = GetParam();
    fake::ServeFile(c.text, {1, 2, 3});
    EXPECT_EQ(RunWinMain(c.text), 0);
    EXPECT_EQ(g_fullFrameLimit, c.limit);
    ASSERT_EQ(fake::windows.size(), 1u);
    EXPECT_EQ(fake::windows[0]->width, c.width);
    EXPECT_EQ(fake::windows[0]->height, c.height);
    ASSERT_EQ(fake::threads.size(), 1u);
    EXPECT_EQ(fake::threads[0].start, &PlaybackThread);
    // The stream kind travels inside the thread's pointer argument itself, so there is no memory
    // behind it to keep alive or free.
    EXPECT_EQ((int)(UINT_PTR)fake::threads[0].param, c.kind);
    // The served file has three bytes, and start-up must leave them all unread: playback begins at
    // offset 0.
    EXPECT_EQ(fake::PositionOf(g_stream), 0);
    EXPECT_EQ(g_windowDC->textColor, 0x00FF0000u);
    EXPECT_EQ(g_windowDC->window, g_mainWindow);
    EXPECT_TRUE(fake::messageBoxes.empty());
}

// Openings and endings share the 264x139 window and differ in their limit, 1024 against 579. LMS
// streams have the limit 5000 and a 136x155 window.
INSTANTIATE_TEST_SUITE_P(Kinds, StartUpKind,
                         ::testing::Values(KindCase{"OPN.STM", STREAM_OPENING, 1024, 264, 139},
                                           KindCase{"BadEnd.Stm", STREAM_ENDING, 579, 264, 139},
                                           KindCase{"goodend.stm", STREAM_ENDING, 579, 264, 139},
                                           KindCase{"d/live1.lms", STREAM_LMS, 5000, 136, 155},
                                           KindCase{"LIVE2.LMS", STREAM_LMS, 5000, 136, 155}));

TEST_F(StartUp, LmsWindowIsResizedBeforeItIsShown) {
    fake::ServeFile("live1.lms", {});
    RunWinMain("live1.lms");
    ASSERT_EQ(fake::windows.size(), 1u);
    // The list must hold exactly one entry, so a second resize before the window is shown would
    // fail here too.
    EXPECT_EQ(fake::windows[0]->sizeChangesWhileHidden, std::vector<std::string>{"136x155"});
}

// The resize does not depend on the open succeeding: it has happened even though the run ends with
// 1 and the window stays hidden.
TEST_F(StartUp, LmsNameThatCannotBeOpenedStillResizesTheHiddenWindow) {
    EXPECT_EQ(RunWinMain("live2.lms"), 1);
    EXPECT_EQ(fake::windows[0]->sizeChangesWhileHidden, std::vector<std::string>{"136x155"});
    EXPECT_FALSE(fake::windows[0]->visible);
}

TEST_F(StartUp, StepsRunInOrder) {
    fake::ServeFile("opn.stm", {});
    RunWinMain("opn.stm");
    // The whole list is compared, so an extra recorded call fails as well as a moved one. Opening
    // the file before ShowWindow keeps the window hidden when the open fails, and GetDC comes
    // before CreateThread so that the device context exists when the thread starts.
    std::vector<std::string> expected = {"RegisterClassA", "CreateWindowExA", "_open",
                                         "ShowWindow",     "UpdateWindow",    "GetDC",
                                         "CreateThread",   "PostQuitMessage"};
    EXPECT_EQ(fake::calls, expected);
    EXPECT_EQ(fake::showCommandSeen, SW_SHOWDEFAULT);
}

TEST_F(StartUp, ClosingTheWindowEndsTheLoopWithZero) {
    fake::ServeFile("live1.lms", {});
    EXPECT_EQ(RunWinMain("live1.lms"), 0);
    EXPECT_TRUE(fake::windows[0]->destroyed);
    EXPECT_NE(std::find(fake::calls.begin(), fake::calls.end(), "PostQuitMessage"),
              fake::calls.end());
}

}  // namespace
