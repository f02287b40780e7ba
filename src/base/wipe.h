// Clearing of secrets (the password, decrypted configuration values, a cipher's key
// schedule) before their memory is given back or reused. Holds no state.
#pragma once

#include <cstddef>
#include <string>

// Overwrites count bytes at bytes with zero bytes through a volatile pointer, so that the
// clearing stays in the program even though the memory is not read again. No result.
void wipe(void* bytes, size_t count);

// Overwrites every character of secret with a zero byte, then empties it. No result.
void wipe(std::string& secret);
