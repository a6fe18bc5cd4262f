// Finding a file by a name whose letter case may differ, as Windows file
// systems do for every name.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/text_copy.h"

namespace plat {
namespace {

bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (Lower(*a) != Lower(*b)) return false;
    return *a == *b;
}

// The first name of the directory, in strcmp order, that is the file name
// without regard to case and a file; empty when none is.
std::string MatchInDirectory(const std::string& directory, const char* name) {
    std::string best;
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return best;
    while (dirent* entry = readdir(dir)) {
        if (!SameIgnoringCase(entry->d_name, name)) continue;
        if (!best.empty() && std::strcmp(entry->d_name, best.c_str()) >= 0) continue;
        if (IsFile(directory + entry->d_name)) best = entry->d_name;
    }
    closedir(dir);
    return best;
}

}  // namespace

size_t FindFileIgnoringCase(const char* path, char* out, size_t outSize) {
    if (path == nullptr || out == nullptr || outSize == 0) return 0;
    out[0] = '\0';
    std::string found = path;
    if (!IsFile(found)) {
        const char* slash = std::strrchr(path, '/');
        std::string directory(path, slash != nullptr ? static_cast<size_t>(slash - path + 1) : 0);
        std::string name = MatchInDirectory(directory, slash != nullptr ? slash + 1 : path);
        if (name.empty()) return 0;
        found = directory + name;
    }
    if (found.size() >= outSize) return 0;
    return posix::CopyCut(out, outSize, found.c_str());
}

}  // namespace plat
