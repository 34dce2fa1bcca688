// Test helpers: exact exception checks, printers for the string types, files.
#ifndef TVLO_TEST_TESTSUPPORT_H
#define TVLO_TEST_TESTSUPPORT_H

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "lang/AssertionError.h"
#include "lang/String.h"
#include "lang/StringObject.h"
#include "util/LinkedList.h"

inline std::string str(StringDsc const& s) { return std::string(s.pointer, static_cast<size_t>(s.length)); }

// A list of Strings, or a LinkedList of StringObjects (none when null), as
// std::strings to compare, in their order.
inline std::vector<std::string> strings(std::vector<String> const& list) {
    std::vector<std::string> out;
    for (String const& s : list)
        out.push_back(str(s));
    return out;
}
inline std::vector<std::string> strings(Ptr<LinkedList> const& list) {
    std::vector<std::string> out;
    for (int i = 0; list && i < list->size(); ++i)
        out.push_back(str(*Ptr<StringObject>(list->get(i))));
    return out;
}

// Upper-case hexadecimal of an address without prefix, as Format's %P writes it.
inline std::string hexPointer(void const* p) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return buffer;
}

// The whole content of a file; empty when it cannot be read.
inline std::string readFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes `text` as the file's whole content; whether that worked.
inline bool writeFile(std::string const& path, std::string const& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}

// gtest prints views and Strings as their text.
inline void PrintTo(StringDsc const& s, std::ostream* os) { *os << '"' << str(s) << '"'; }
inline void PrintTo(CString const& s, std::ostream* os) { PrintTo(static_cast<StringDsc const&>(s), os); }
inline void PrintTo(String const& s, std::ostream* os) { PrintTo(static_cast<StringDsc const&>(s), os); }

// Runs `statement`, which must throw exactly `type` (a subclass does not
// count) whose what() equals `text`.
#define EXPECT_THROW_MSG(statement, type, text)                                                                        \
    do {                                                                                                               \
        bool tvloThrown_ = false;                                                                                      \
        try {                                                                                                          \
            statement;                                                                                                 \
        } catch (type const& e) {                                                                                      \
            tvloThrown_ = true;                                                                                        \
            EXPECT_EQ(std::string(typeid(type).name()), std::string(typeid(e).name()))                                 \
                << #statement " threw a subclass of " #type;                                                           \
            EXPECT_EQ(std::string(text), std::string(e.what())) << #statement;                                         \
        }                                                                                                              \
        EXPECT_TRUE(tvloThrown_) << #statement " did not throw " #type;                                                \
    } while (0)

// Whether `what` is `text`, " at ", `file`, ":" and a line number, the form
// of an AssertionError's what().
inline ::testing::AssertionResult isAssertionText(std::string const& what, std::string const& text,
                                                  std::string const& file) {
    std::string const prefix = text + " at " + file + ":";
    if (what.size() > prefix.size() && what.compare(0, prefix.size(), prefix) == 0 &&
        what.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "what() is \"" << what << "\", expected \"" << prefix << "<line>\"";
}

// Runs `statement`, which must throw AssertionError whose what() is
// `text` followed by " at ", `file`, ":" and the line.
#define EXPECT_ASSERT_MSG(statement, text, file)                                                                       \
    do {                                                                                                               \
        bool tvloThrown_ = false;                                                                                      \
        try {                                                                                                          \
            statement;                                                                                                 \
        } catch (AssertionError const& e) {                                                                            \
            tvloThrown_ = true;                                                                                        \
            EXPECT_TRUE(isAssertionText(e.what(), text, file)) << #statement;                                          \
        }                                                                                                              \
        EXPECT_TRUE(tvloThrown_) << #statement " did not throw AssertionError";                                        \
    } while (0)

// The checks of a test that runs in a child process, whose gtest failures the
// parent does not see: a failed check is written to standard error, and
// failed() becomes 1, for the exit status.
class ChildChecks {
public:
    void operator()(bool ok, char const* what) {
        if (!ok) {
            fprintf(stderr, "failed: %s\n", what);
            _failed = 1;
        }
    }
    int failed() const { return _failed; }

private:
    int _failed = 0;
};

#endif
