// Json: strings into JSON values and values into one line of text.
#include "tool/Json.h"

#include <nlohmann/json.hpp>

#include <string>

JsonValue jsonString(StringDsc const& text) {
    return JsonValue(std::string(text.pointer, static_cast<size_t>(text.length)));
}

String jsonLine(JsonValue const& value) {
    std::string const text = value.dump(-1, ' ', true, JsonValue::error_handler_t::replace);
    String line(StringDsc(text.data(), static_cast<int>(text.size())));
    line.append('\n');
    return line;
}
