// Array<T>: a reference-counted array of fixed length with tested indexes.
#ifndef TVLO_UTIL_ARRAY_H
#define TVLO_UTIL_ARRAY_H

#include <cstddef>
#include <cstdint>

#include "lang/Exception.h"
#include "lang/Object.h"
#include "util/ArrayIndexOutOfBoundsException.h"

// Owns `length()` elements, default-constructed at creation (null for a Ptr)
// and destroyed with the array; for Ptr elements that releases each reference.
// Every access by index is tested. Not thread-safe.
template <class T> class Array : public Object {
public:
    // Throws IllegalArgumentException "Negative size array" for a negative
    // length, std::bad_alloc when the storage cannot be had.
    explicit Array(int length);
    ~Array() override { delete[] _data; }

    int length() const { return _length; }

    // Each of these throws ArrayIndexOutOfBoundsException, carrying the length
    // and `index`, for an index outside 0..length()-1.
    T& operator[](int index) {
        checkIndex(index);
        return _data[index];
    }
    T const& operator[](int index) const {
        checkIndex(index);
        return _data[index];
    }
    T get(int index) const {
        checkIndex(index);
        return _data[index];
    }
    void set(int index, T const& value) {
        checkIndex(index);
        _data[index] = value;
    }

private:
    void checkIndex(int index) const {
        if (index < 0 || index >= _length) throw ArrayIndexOutOfBoundsException(_length, index);
    }

    int32_t _length;
    T* _data;
};

template <class T> Array<T>::Array(int length) : _length(length), _data(nullptr) {
    if (length < 0) throw IllegalArgumentException("Negative size array");
    _data = new T[static_cast<std::size_t>(length)]();
}

#endif
