// ExitStatus: the exit statuses a command may choose, and the error that carries one.
#ifndef TVLO_TOOL_EXITSTATUS_H
#define TVLO_TOOL_EXITSTATUS_H

#include "lang/Exception.h"

// The statuses of checkdk, for scripts; every other error of the tool exits
// with ExitFailure.
enum ExitStatus {
    ExitSuccess = 0,
    // The record is missing, wrong or unusable (and every other command's error).
    ExitFailure = 1,
    // The lookup itself failed: a server, the resolver, DNSSEC.
    ExitLookupFailed = 2,
    // A bad command line or key file.
    ExitUsage = 3,
};

// A user error of the tool that ends the process with a status of its own
// instead of ExitFailure; main prints the message as for any CommandException,
// unless the command has reported everything itself already (--json).
class ExitStatusException : public CommandException {
public:
    ExitStatusException(CString const& message, int exitStatus, bool reported = false)
        : CommandException(message), _exitStatus(exitStatus), _reported(reported) {}

    int exitStatus() const { return _exitStatus; }
    bool isReported() const { return _reported; }

private:
    int _exitStatus;
    bool _reported;
};

#endif
