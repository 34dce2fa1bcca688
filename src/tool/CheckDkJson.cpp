// CheckDkJson: the report's members built as the tool's JSON values, in a fixed order.
#include "tool/CheckDkJson.h"

#include <nlohmann/json.hpp>

#include "net/DnssecResolver.h"
#include "tool/ExitStatus.h"
#include "tool/Json.h"

namespace {

using Json = JsonValue;

// An empty string counts as a value that does not apply, so it comes out as null and not as "".
Json textOrNull(StringDsc const& s) { return s.length > 0 ? jsonString(s) : Json(nullptr); }

Json texts(std::vector<String> const& list) {
    // Made an array explicitly: a default-constructed value is null, so an empty list would
    // otherwise be written as null instead of [].
    Json array = Json::array();
    for (String const& s : list)
        array.push_back(jsonString(s));
    return array;
}

char const* statusWord(int status) {
    switch (status) {
    case ExitSuccess:
        return "match";
    case ExitFailure:
        return "record_wrong";
    case ExitLookupFailed:
        return "lookup_failed";
    // Takes ExitUsage and any status without a case above.
    default:
        return "bad_input";
    }
}

Json serverJson(ServerResult const& server) {
    Json json;
    json["name"] = textOrNull(server.nsName);
    json["address"] = textOrNull(server.address);
    json["port"] = server.port;
    // The status is tested first, so "alias" is given only to a server that passed the name on
    // without a problem.
    json["result"] = server.status != 0 ? statusWord(server.status) : server.passedOn ? "alias" : "agrees";
    json["message"] = textOrNull(server.problem);
    json["aliases"] = texts(server.chain);
    return json;
}

// The error lines of the sentences, the warnings left out.
Json errorsJson(CheckReport const& report) {
    Json array = Json::array();
    for (String const& line : report.errors) {
        // report.errors can hold warnings too, and they are told apart by text alone: errors {W,
        // F} with warnings {W} give [F]. A warning must therefore be spelled identically in both
        // lists.
        bool warning = false;
        for (String const& w : report.warnings)
            warning = warning || w.equals(line);
        if (!warning) array.push_back(jsonString(line));
    }
    return array;
}

} // namespace

String checkReportJson(CheckReport const& report) {
    Json json;
    json["record"] = textOrNull(report.name);
    json["key_file"] = textOrNull(report.keyPath);
    json["verdict"] = statusWord(report.status);
    json["exit_status"] = report.status;
    // Set before the loop so that a report that ended before any server was asked, such as one for
    // a bad key file, still has [].
    json["servers"] = Json::array();
    for (ServerResult const& server : report.servers)
        json["servers"].push_back(serverJson(server));
    json["dnssec"] = {{"status", DnssecResolver::securityText(report.dnssec.state)},
                      {"reason", textOrNull(report.dnssec.reason)}};
    json["warnings"] = texts(report.warnings);
    json["errors"] = errorsJson(report);
    if (report.publishValue.length > 0)
        json["record_to_publish"] = {{"name", jsonString(report.name)}, {"value", jsonString(report.publishValue)}};
    else
        json["record_to_publish"] = nullptr;
    return jsonLine(json);
}
