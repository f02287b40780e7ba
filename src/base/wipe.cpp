/*
 * Zeroes secret bytes through a volatile pointer; strings are zeroed, then emptied.
 */
#include "base/wipe.h"

void wipe(void* bytes, size_t count) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) p[i] = 0;
}

void wipe(std::string& secret) {
    if (!secret.empty()) wipe(&secret[0], secret.size());
    secret.clear();
}
