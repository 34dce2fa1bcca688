// SecurityAttr: whether a requested owner differs from the process's own.
#include "io/SecurityAttr.h"

#include <unistd.h>

bool SecurityAttr::asksForOtherOwner() const {
    return (_uid != -1 && _uid != static_cast<int64_t>(geteuid())) ||
           (_gid != -1 && _gid != static_cast<int64_t>(getegid()));
}
