// Json: the JSON values of the tool's outputs for scripts, and their one-line text.
#ifndef TVLO_TOOL_JSON_H
#define TVLO_TOOL_JSON_H

#include <nlohmann/json_fwd.hpp>

#include "lang/String.h"

// A JSON value whose objects keep their members in the order they were set,
// so that an output reads in the order its manual page lists the fields.
// This header declares it only: a file that builds or reads values includes
// <nlohmann/json.hpp> as well.
using JsonValue = nlohmann::ordered_json;

// The JSON string of `text`, its bytes copied as they are; bytes that are no
// UTF-8 are dealt with when the value is written (see jsonLine).
//   "k=rsa; p=QUJD" -> "k=rsa; p=QUJD"
JsonValue jsonString(StringDsc const& text);

// `value` as one line of compact JSON (RFC 8259) and a line feed: control
// characters and DEL escaped (\n, \t, \u001b, \u007f), every non-ASCII character as \uXXXX,
// and a byte that is no part of well-formed UTF-8 as \ufffd, so that text
// from outside (a DNS answer) can neither break the line nor make the output
// invalid. Members stay in the order they were set.
//   {"name": "a" LF "b", "n": 1} -> {"name":"a\nb","n":1} and a line feed
//   the bytes C3 A9 FF -> "\u00e9\ufffd"
String jsonLine(JsonValue const& value);

#endif
