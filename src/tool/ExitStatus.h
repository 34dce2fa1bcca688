// ExitStatus: the exit statuses of the check commands, and the exception that carries one to main.
#ifndef TVLO_TOOL_EXITSTATUS_H
#define TVLO_TOOL_EXITSTATUS_H

#include "lang/Exception.h"
#include "lang/String.h"

// What a check command's exit status tells a script. Other failures of the
// tool end with status 1 as ever.
enum ExitStatus {
    ExitMatch = 0,
    // The record is missing, wrong or unusable.
    ExitRecordProblem = 1,
    // The lookup itself failed: a server, the resolver, a bogus signature.
    ExitLookupFailed = 2,
    // A bad command line, or a file that cannot be used.
    ExitBadInput = 3,
};

// A CommandException after which the tool exits with `status`; its text is
// the message alone, as every CommandException's.
class ExitStatusException : public CommandException {
public:
    ExitStatusException(CString const& message, ExitStatus status) : CommandException(message), _status(status) {}
    ExitStatus getExitStatus() const { return _status; }

private:
    ExitStatus _status;
};

// The status for a command line that the parser refused before any handler
// ran: ExitBadInput when its command word selects one of the commands that
// report script statuses (tlsa, checktlsa), else 1.
int commandLineErrorStatus(int argc, char** argv);

#endif
