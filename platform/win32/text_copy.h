// Copying a text into a caller's buffer, cut to fit and always terminated.
#pragma once

#include <cstddef>
#include <cstring>

namespace plat::win32 {

// Copies at most outSize - 1 characters of text and a NUL; returns the count.
inline size_t CopyCut(char* out, size_t outSize, const char* text) {
    if (out == nullptr || outSize == 0) return 0;
    size_t length = text != nullptr ? std::strlen(text) : 0;
    size_t n = length < outSize - 1 ? length : outSize - 1;
    if (n > 0) std::memcpy(out, text, n);
    out[n] = '\0';
    return n;
}

}  // namespace plat::win32
