// ArrayIndexOutOfBoundsException: an Array index outside 0..length-1.
#ifndef TVLO_UTIL_ARRAYINDEXOUTOFBOUNDSEXCEPTION_H
#define TVLO_UTIL_ARRAYINDEXOUTOFBOUNDSEXCEPTION_H

#include <cstdint>

#include "lang/Exception.h"

// Carries the array's length and the index asked for; the message is always
// "Array index out of bounds".
class ArrayIndexOutOfBoundsException : public IndexOutOfBoundsException {
public:
    ArrayIndexOutOfBoundsException(int length, int index)
        : IndexOutOfBoundsException("Array index out of bounds"), _length(length), _index(index) {}

    int getLength() const { return _length; }
    int getIndex() const { return _index; }

private:
    int32_t _length;
    int32_t _index;
};

#endif
