// Error, AssertionError and the always-on assertion macros.
#ifndef TVLO_LANG_ASSERTIONERROR_H
#define TVLO_LANG_ASSERTIONERROR_H

#include "lang/Exception.h"
#include "lang/StringObject.h"

// Base of the failures a program is not expected to handle.
class Error : public Throwable {
protected:
    Error() = default;
};

// A failed internal check. getMessage() is the expression text, " at ", the
// source path as the compiler spells it, ":" and the line:
// "`t != 0' false at src/lang/Monitor.cpp:93".
class AssertionError : public Error {
public:
    AssertionError(StringDsc const& expression, char const* file, int line);
    AssertionError(char const* expression, char const* file, int line);
    // Shares the texts: never throws.
    AssertionError(AssertionError const& other) noexcept;
    ~AssertionError() override;

    String getMessage() const override;
    CString const& getExpression() const { return *_expression; }
    char const* getFile() const { return _file; }
    int getLine() const { return _line; }

private:
    Ptr<StringObject const> _expression;
    char const* _file;
    int _line;
};

// Throws AssertionError for `expression` (already in its "`expr' false" form).
[[noreturn]] void assertionFailed(char const* expression, char const* file, int line);
// The same with "; " and the Format text of `format` appended to the expression.
[[noreturn]] void assertionFailedInfo(char const* expression, char const* file, int line, char const* format, ...);

// Always on, also in release builds.
#define TVLO_ASSERT(cond) ((cond) ? (void)0 : ::assertionFailed("`" #cond "' false", __FILE__, __LINE__))
// With name=value context laid out by Format: TVLO_ASSERT_INFO(n > 0, "n=%d", n)
// fails as "`n > 0' false; n=0 at src/...".
#define TVLO_ASSERT_INFO(cond, ...)                                                                                    \
    ((cond) ? (void)0 : ::assertionFailedInfo("`" #cond "' false", __FILE__, __LINE__, __VA_ARGS__))
// For checks too costly for the release build (such as whether a lock is
// held): TVLO_ASSERT without NDEBUG; with it the condition is compiled but
// never evaluated.
#ifdef NDEBUG
#define TVLO_DEBUG_ASSERT(cond) ((void)sizeof((cond) ? 1 : 0))
#else
#define TVLO_DEBUG_ASSERT(cond) TVLO_ASSERT(cond)
#endif
// Marks code that cannot be reached; `why` says why.
#define TVLO_UNREACHABLE(why) ::assertionFailed("unreachable: " why, __FILE__, __LINE__)

#endif
