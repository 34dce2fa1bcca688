// Commands: the tables of the commands and their parameters, and the help.
#include "tool/Commands.h"

#include "io/OutputStream.h"
#include "lang/Exception.h"
#include "tool/CheckDkBatch.h"
#include "tool/CheckTlsa.h"
#include "tool/ExitStatus.h"
#include "tool/NewCert.h"
#include "tool/NewDk.h"
#include "tool/Record.h"
#include "tool/Tlsa.h"
#include "util/LineWriter.h"

namespace {

// --bits is left out of the help, whose newcert line keeps its established
// form; the README and the manual page describe it.
CmdlineParser::ArgEntry const gCertArgs[] = {
    {"subject", "/field1=value1/field2=value2.../", CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional},
    {"bits", "N", CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional | CmdlineParser::CmdFlagHidden},
    {nullptr, nullptr, 0},
};

// --batch and --jobs are left out of the help, whose checkdk line keeps its
// form; the README and the manual page describe them.
CmdlineParser::ArgEntry const gCheckDkArgs[] = {
    {"server", "address[:port]", CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional},
    // The rows added since the help's checkdk line was first written are
    // hidden, so that line stays as scripts know it; the README, the manual
    // page and the completion describe them.
    {"resolver", "address[:port]",
     CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional | CmdlineParser::CmdFlagHidden},
    {"trust-anchor", "FILE",
     CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional | CmdlineParser::CmdFlagHidden},
    {"key", "FILE", CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional | CmdlineParser::CmdFlagHidden},
    {"json", nullptr, CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional | CmdlineParser::CmdFlagHidden},
    {"batch", "FILE",
     CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional | CmdlineParser::CmdFlagHidden |
         CmdlineParser::CmdFlagReplacesPositionals},
    {"jobs", "N", CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional | CmdlineParser::CmdFlagHidden},
    {"selector", "selector", 0},
    {"domain", "domain", 0},
    {nullptr, nullptr, 0},
};

CmdlineParser::ArgEntry const gTlsaArgs[] = {
    {"port", "25", CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional},
    {"format", "zone|value|nsupdate|json", CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional},
    {"cert", "FILE", CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional},
    {"host", "host", 0},
    {nullptr, nullptr, 0},
};

CmdlineParser::ArgEntry const gCheckTlsaArgs[] = {
    {"port", "25", CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional},
    {"cert", "FILE", CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional},
    {"connect", "address[:port]",
     CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional | CmdlineParser::CmdFlagOptionalValue},
    {"resolver", "address[:port]", CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional},
    {"trust-anchor", "FILE", CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional},
    {"host", "host", 0},
    {nullptr, nullptr, 0},
};

CmdlineParser::ArgEntry const gRecordArgs[] = {
    {"format", "zone|value|strings|nsupdate|json", CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional},
    {"ttl", "N", CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional},
    {"key", "FILE", CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional},
    {"selector", "selector", 0},
    {"domain", "domain", 0},
    {nullptr, nullptr, 0},
};

CmdlineParser::ArgEntry const gDkArgs[] = {
    {"selector", "selector", 0},
    {"domain", "domain", 0},
    {"bits", "bits", 0},
    // Hidden like newcert's --bits, so that the help's newdk line keeps its
    // established form.
    {"owner", "USER[:GROUP]",
     CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional | CmdlineParser::CmdFlagHidden},
    {nullptr, nullptr, 0},
};

} // namespace

CmdlineParser::CmdEntry const gCmdTable[] = {
    {"checkdk", gCheckDkArgs, cmdCheckDkOrBatch, 0},
    // The rows added since come before newcert and newdk, so that the help
    // still ends with their two lines.
    {"checktlsa", gCheckTlsaArgs, cmdCheckTlsa, 0},
    {"record", gRecordArgs, cmdRecord, 0},
    {"tlsa", gTlsaArgs, cmdTlsa, 0},
    {"newcert", gCertArgs, cmdNewCert, 0},
    {"newdk", gDkArgs, cmdNewDk, 0},
    {nullptr, nullptr, nullptr, 0},
};

int usageErrorStatus(char const* commandWord) {
    if (commandWord == nullptr || *commandWord == '\0') return ExitFailure;
    CmdlineParser::CmdEntry const* chosen;
    try {
        chosen = CmdlineParser::findCommand(gCmdTable, commandWord);
    } catch (ParseException const&) {
        return ExitFailure;
    }
    bool const scripted = chosen->handler == cmdCheckDkOrBatch || chosen->handler == cmdTlsa ||
                          chosen->handler == cmdCheckTlsa || chosen->handler == cmdRecord;
    return scripted ? ExitUsage : ExitFailure;
}

void printHelp(OutputStream& out) {
    LineWriterToOutputStream writer(out, "\n");
    writer.writeln("tvlokeytool - key tool of the Tarvello mail server");
    writer.writeln("");
    writer.writeln("Usage: tvlokeytool <command> [parameters]");
    CmdlineParser::formatCmdTable(gCmdTable, writer, false, "    ");
}
