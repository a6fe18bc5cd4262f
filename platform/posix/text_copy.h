// Copying a text into a caller's buffer, cut to fit and always terminated.
#pragma once

#include <cstddef>
#include <cstring>

namespace plat::posix {

// Copies at most outSize - 1 characters of text[0..length) and a NUL.
// Returns the number of characters copied (0 when outSize is 0).
inline size_t CopyCut(char* out, size_t outSize, const char* text, size_t length) {
    if (out == nullptr || outSize == 0) return 0;
    size_t n = length < outSize - 1 ? length : outSize - 1;
    if (n > 0) std::memcpy(out, text, n);
    out[n] = '\0';
    return n;
}

inline size_t CopyCut(char* out, size_t outSize, const char* text) {
    return CopyCut(out, outSize, text, text != nullptr ? std::strlen(text) : 0);
}

}  // namespace plat::posix
