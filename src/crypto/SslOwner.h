// SslOwner: frees one library object when the scope that made it ends.
#ifndef TVLO_CRYPTO_SSLOWNER_H
#define TVLO_CRYPTO_SSLOWNER_H

#include <openssl/bio.h>

#include "lang/String.h"

// Owns a pointer to a library object (null allowed) and hands it to `Free`
// when destroyed, unless release() gave it away first. Not copyable; used on
// the stack of the operation that made the object, so every path frees it.
template <class T, void (*Free)(T*)> class SslOwner {
public:
    explicit SslOwner(T* p = nullptr) : _p(p) {}
    ~SslOwner() {
        if (_p) Free(_p);
    }
    SslOwner(SslOwner const&) = delete;
    SslOwner& operator=(SslOwner const&) = delete;

    T* get() const { return _p; }
    explicit operator bool() const { return _p != nullptr; }
    // Frees the object held so far and takes `p`.
    void reset(T* p) {
        if (_p) Free(_p);
        _p = p;
    }
    // The caller owns the object from now on.
    T* release() {
        T* p = _p;
        _p = nullptr;
        return p;
    }

private:
    T* _p;
};

using BioOwner = SslOwner<BIO, BIO_free_all>;

// Appends everything a memory BIO holds to `out`; returns the number of bytes.
// May throw std::bad_alloc; the BIO stays the caller's.
inline long appendBioContents(String& out, BIO* bio) {
    char* data = nullptr;
    long length = BIO_ctrl(bio, BIO_CTRL_INFO, 0, static_cast<void*>(&data));
    if (length > 0 && data) out.append(StringDsc(data, static_cast<int>(length)));
    return length;
}

#endif
