// DnssecCheck: one validated TXT query and the status it gives the record.
#include "tool/DnssecCheck.h"

#include <memory>
#include <pthread.h>
#include <sched.h>

#include "lang/Exception.h"
#include "lib/IOException.h"
#include "net/DnsMessage.h"
#include "tool/Names.h"

// Runs one validating TXT query on a worker thread and reduces its answer to a DNSSEC status.
// run() fills the result fields without the lock, then raises _hasVerdict under the monitor;
// callers read them after awaitVerdict() or the join in stop().
DnssecStatus dnssecStatusOf(DnssecResolver::Answer const& answer) {
    DnssecStatus status;
    status.state = answer.security;
    status.reason = answer.reason;
    if (status.state == DnssecResolver::Bogus || status.state == DnssecResolver::NotChecked) return status;
    // Without this, an unsigned SERVFAIL would read as "not signed"; NXDOMAIN passes because it is
    // a real answer about the name.
    if (answer.rcode != DnssecResolver::RcodeNoError && answer.rcode != DnssecResolver::RcodeNxDomain) {
        status.state = DnssecResolver::NotChecked;
        status.reason = concat("the resolver's answer: ", DnsMessage::rcodeText(answer.rcode));
    }
    return status;
}

DnssecCheck::DnssecCheck(StringDsc const& forwarder, StringDsc const& trustAnchor, StringDsc const& name)
    : Thread("dnssec check"), _forwarder(forwarder), _trustAnchor(trustAnchor), _name(name) {}

Thread::Attributes const* DnssecCheck::getAttributes() const {
    static Attributes const attributes = {PTHREAD_SCOPE_SYSTEM, SCHED_OTHER, sched_param(), 0, 8u << 20};
    return &attributes;
}

void DnssecCheck::run() {
    // Declared outside the try so that teardown can wait until the verdict is announced.
    std::unique_ptr<DnssecResolver> resolver;
    try {
        resolver.reset(new DnssecResolver(_forwarder, _trustAnchor));
        _status = dnssecStatusOf(resolver->query(_name, DnssecResolver::TypeTxt));
    } catch (TrustAnchorException const& e) {
        // Only a file the command line names is the user's to fix.
        if (_trustAnchor.length > 0)
            _anchorProblem = e.getMessage();
        else
            _status.reason = e.getMessage();
    } catch (std::exception const& e) {
        // The state is still its default, NotChecked, because the assignment in the try never
        // completed.
        _status.reason = e.what();
    }
    {
        Monitor::Synchronizer lock(*this);
        _hasVerdict = true;
        notifyAll();
    }
    // The library's teardown, while the caller goes on with the verdict.
    resolver.reset();
}

void DnssecCheck::awaitVerdict() {
    Monitor::Synchronizer lock(*this);
    // The flag is tested first because the verdict may precede this call, and again after each
    // wakeup.
    while (!_hasVerdict)
        wait();
}

void DnssecCheck::stop() {
    bool hasVerdict;
    {
        Monitor::Synchronizer lock(*this);
        hasVerdict = _hasVerdict;
    }
    // Called after the lock is released; join() then waits for the teardown too.
    if (!hasVerdict) interrupt();
    join();
}
