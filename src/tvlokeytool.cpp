// tvlokeytool: the key tool's entry, its command tables and command handlers.
#include <cerrno>
#include <exception>
#include <iostream>

#include "crypto/OpenSSL.h"
#include "io/OutputStream.h"
#include "lang/Exception.h"
#include "lang/String.h"
#include "lang/TerminationHandler.h"
#include "lib/IOException.h"
#include "util/ArgList.h"
#include "util/CmdlineParser.h"
#include "util/LineWriter.h"

namespace {

// Writes to the process's standard output, byte for byte. One instance lives
// for the whole run of main. A failed write or flush throws IOException
// "Error writing to standard output" with the errno, so a full disk or a
// closed pipe is reported instead of being taken for success.
class StdoutOutputStream : public OutputStream {
public:
    void write(StringDsc const& text) override {
        errno = 0;
        std::cout.write(text.pointer, text.length);
        check();
    }
    void flush() override {
        errno = 0;
        std::cout.flush();
        check();
    }

private:
    static void check() {
        if (!std::cout)
            throw IOException("Error writing to standard output", errno ? Status(errno) : StatusNoStatusCode);
    }
};

void cmdNewDk(void*, ArgList&) { throw CommandException("newdk is not available in this build"); }

void cmdNewCert(void*, ArgList&) { throw CommandException("newcert is not available in this build"); }

CmdlineParser::ArgEntry const gCertArgs[] = {
    {"subject", "/field1=value1/field2=value2.../", CmdlineParser::CmdFlagNamed | CmdlineParser::CmdFlagOptional},
    {nullptr, nullptr, 0},
};

CmdlineParser::ArgEntry const gDkArgs[] = {
    {"selector", "selector", 0},
    {"domain", "domain", 0},
    {"bits", "bits", 0},
    {nullptr, nullptr, 0},
};

CmdlineParser::CmdEntry const gCmdTable[] = {
    {"newcert", gCertArgs, cmdNewCert, 0},
    {"newdk", gDkArgs, cmdNewDk, 0},
    {nullptr, nullptr, nullptr, 0},
};

void printHelp(OutputStream& out) {
    LineWriterToOutputStream writer(out, "\n");
    writer.writeln("tvlokeytool - key tool of the Tarvello mail server");
    writer.writeln("");
    writer.writeln("Usage: tvlokeytool <command> [parameters]");
    CmdlineParser::formatCmdTable(gCmdTable, writer, false, "    ");
}

} // namespace

// Exit status 0 after the help or a command that succeeded, 1 after an error,
// which is reported as one line on standard error.
int main(int argc, char** argv) {
    TerminationHandler::initialize(new TerminationHandler());
    StdoutOutputStream out;
    try {
        OpenSSL::initialize();
        String flag;
        if (argc > 1 && CmdlineParser::getFlagName(flag, argv[1])) {
            if (!flag.equalsIgnoreCase("help") && !flag.equals("?")) {
                String message("Unknown flag \"");
                message.append(argv[1]);
                message.append('"');
                throw CommandException(message);
            }
            printHelp(out);
        } else {
            if (argc <= 1) throw CommandException("No command specified");
            CmdlineParser::runCommand(gCmdTable, static_cast<OutputStream*>(&out), argc, argv);
        }
        out.flush();
    } catch (std::exception const& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
