// DnssecCheck: the DNSSEC status of checkdk's record name, found on a thread of its own.
#ifndef TVLO_TOOL_DNSSECCHECK_H
#define TVLO_TOOL_DNSSECCHECK_H

#include "lang/String.h"
#include "lang/Thread.h"
#include "net/DnssecResolver.h"
#include "tool/DkimVerdict.h"

// The status a validated answer gives the record (a rule of its own):
//   Secure -> secure;  Insecure -> not signed;  Bogus -> bogus, its reason;
//   NotChecked -> not checked, its reason;
//   an answer neither bogus nor NOERROR/NXDOMAIN, such as SERVFAIL ->
//   not checked ("the resolver's answer: server failure")
DnssecStatus dnssecStatusOf(DnssecResolver::Answer const& answer);

// Validates the TXT answer at a name through a validating resolver while the
// caller goes on: start(), then awaitVerdict() and status(), and stop() on
// every way out. The resolver is made, used and torn down on the thread
// only; the verdict is handed over before the teardown, which goes on while
// the caller judges. The fields are read after awaitVerdict() or join().
class DnssecCheck : public Thread {
public:
    // `forwarder` and `trustAnchor` as DnssecResolver takes them (empty: the
    // resolver file's servers, the root's anchor).
    DnssecCheck(StringDsc const& forwarder, StringDsc const& trustAnchor, StringDsc const& name);

    void run() override;
    // The stack of an ordinary thread (8 MiB, mapped as it is used): the
    // library's default of 128 KiB is too small for libunbound's set-up.
    Attributes const* getAttributes() const override;

    // Waits until the thread has its verdict (status() and anchorProblem()
    // set), not for the resolver's teardown.
    void awaitVerdict();
    // Ends the check: a thread still without a verdict is interrupted, which
    // ends its query at once (the status then not checked, "interrupted"),
    // then joined. For a caller that no longer needs the verdict, such as
    // one whose key file turned out unusable, and for the end of every use.
    void stop();

    // After join(): the status. A resolver that cannot be set up, or a
    // lookup that fails, leaves it not checked with the reason.
    DnssecStatus const& status() const { return _status; }
    // After join(): set when the trust-anchor file is unusable (the
    // resolver's message), a bad command line.
    String const& anchorProblem() const { return _anchorProblem; }

private:
    String _forwarder;
    String _trustAnchor;
    String _name;
    DnssecStatus _status;
    String _anchorProblem;
    // Set, under the monitor, once the verdict is in the fields above.
    bool _hasVerdict = false;
};

#endif
