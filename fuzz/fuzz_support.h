// What the fuzz programs share: a private home and Windows directory made
// once per process, and small checks that abort on a broken invariant so that
// libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fuzz {

// The private directory, removed when the program exits normally (a crash
// leaves it: scripts/fuzz.sh gives the programs a temporary directory of its
// own and removes that).
inline std::string& MadeRoot() {
    static std::string root;
    return root;
}

inline void RemovePrivateRoot() {
    if (MadeRoot().empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(MadeRoot(), ignored);
}

// Creates a private directory once (in $TMPDIR, else /tmp) and points HOME
// and windir at parts of it; returns its path.
inline const std::string& PrivateRoot() {
    static const std::string root = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quarlex-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        if (made == nullptr) std::abort();
        std::string dir = made;
        MadeRoot() = dir;
        std::atexit(RemovePrivateRoot);
        std::string home = dir + "/home";
        std::string windir = dir + "/windir";
        std::string passthru = home + "/.passthru";
        for (const std::string& d : {home, windir, passthru}) {
            std::error_code failed;
            std::filesystem::create_directories(d, failed);
            if (failed) std::abort();
        }
        setenv("HOME", home.c_str(), 1);
        setenv("windir", windir.c_str(), 1);
        return dir;
    }();
    return root;
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

inline void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// True when a fixed text buffer holds its NUL.
template <size_t N>
bool Terminated(const char (&text)[N]) {
    return std::memchr(text, '\0', N) != nullptr;
}

}  // namespace fuzz
