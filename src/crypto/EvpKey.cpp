// EvpKey: freeing a library key object and what it tells about itself.
#include "crypto/EvpKey.h"

#include <openssl/evp.h>

EvpKey::~EvpKey() {
    if (_key) EVP_PKEY_free(_key);
}

bool EvpKey::isRsa() const {
    int type = EVP_PKEY_get_id(_key);
    return type == EVP_PKEY_RSA || type == EVP_PKEY_RSA2;
}

int EvpKey::bits() const { return EVP_PKEY_get_bits(_key); }

String EvpKey::typeName() const {
    char const* name = EVP_PKEY_get0_type_name(_key);
    return String(name ? name : "");
}
