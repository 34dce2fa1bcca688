// Tests of the termination handler: fatal reports and the abort.
#include "lang/TerminationHandler.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lang/Exception.h"
#include "lib/IOException.h"

namespace {

// Records report lines instead of writing them.
class Recorder : public TerminationHandler {
public:
    static std::vector<std::string>* lines;
    static int* deleted;
    ~Recorder() override {
        if (deleted) ++*deleted;
    }
    void writeLog(char const* text) override { lines->push_back(text); }
};
std::vector<std::string>* Recorder::lines = nullptr;
int* Recorder::deleted = nullptr;

struct NotAnException {};

// An exception whose demangled class name passes 255 bytes and whose what()
// is 300 bytes long.
template <int... N> struct Many : std::exception {
    char const* what() const noexcept override {
        static std::string const text(300, 'w');
        return text.c_str();
    }
};
using LongNamed = Many<1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                       27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50,
                       51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70>;

// Writes each report line with its length in front.
class LengthReporter : public TerminationHandler {
public:
    void writeLog(char const* text) override { fprintf(stderr, "%zu:%s\n", strlen(text), text); }
};

// Runs `body` on a thread of its own, so that what it throws is not caught
// by the test framework and reaches the runtime's terminate handler.
template <class F> void uncaught(F body) { std::thread(body).join(); }

} // namespace

TEST(TerminationHandlerTest, ReportLinesGoToHandlerWithoutPrefix) {
    std::vector<std::string> lines;
    int deleted = 0;
    Recorder::lines = &lines;
    Recorder::deleted = &deleted;
    TerminationHandler::initialize(new Recorder);
    TerminationHandler::logFatalException(ParseException("x"));
    EXPECT_EQ((std::vector<std::string>{"Fatal exception:", "x"}), lines);
    TerminationHandler::initialize(new Recorder);
    EXPECT_EQ(1, deleted);
    TerminationHandler::initialize(new TerminationHandler);
    EXPECT_EQ(2, deleted);
}

using TerminationHandlerDeathTest = testing::Test;

TEST_F(TerminationHandlerDeathTest, DieReportsAndAborts) {
    EXPECT_EXIT(
        {
            TerminationHandler::initialize(new TerminationHandler);
            die(ParseException("x"));
        },
        testing::KilledBySignal(SIGABRT), "\\*\\*\\* Fatal exception:\n\\*\\*\\* x\n");
}

TEST_F(TerminationHandlerDeathTest, UncaughtExceptionNamesItsClass) {
    EXPECT_EXIT(
        {
            TerminationHandler::initialize(new TerminationHandler);
            uncaught([] { throw IOException("disk gone", Status(EIO)); });
        },
        testing::KilledBySignal(SIGABRT),
        "\\*\\*\\* Fatal exception \\(IOException\\):\n\\*\\*\\* disk gone, status = EIO\n");
}

TEST_F(TerminationHandlerDeathTest, UncaughtForeignThrowIsUnknownType) {
    EXPECT_EXIT(
        {
            TerminationHandler::initialize(new TerminationHandler);
            uncaught([] { throw NotAnException(); });
        },
        testing::KilledBySignal(SIGABRT), "^\\*\\*\\* Fatal exception \\(unknown type\\)\n$");
}

// The class-name line is cut to 255 bytes; the what() line is not.
TEST_F(TerminationHandlerDeathTest, LongClassNameIsCut) {
    EXPECT_EXIT(
        {
            TerminationHandler::initialize(new LengthReporter);
            uncaught([] { throw LongNamed(); });
        },
        testing::KilledBySignal(SIGABRT),
        "^255:Fatal exception \\(\\(anonymous namespace\\)::Many<1, 2, 3, [0-9, ]*\n300:w+\n$");
}
