// IOException: the message with its status.
#include "lib/IOException.h"

String IOException::getMessage() const {
    String text = Exception::getMessage();
    if (_status != StatusNoStatusCode) {
        text.append(", status = ");
        text.append(_status.toString());
    }
    return text;
}
