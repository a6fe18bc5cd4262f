// J2534 registrations from JSON files: every *.json file of ~/.passthru/,
// then /etc/passthru/, then /usr/share/passthru/, each directory in file-name
// order. A file that cannot be read or parsed is skipped.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/json_object.h"
#include "platform/posix/text_copy.h"

namespace plat {
namespace {

// A registration is a few hundred bytes; anything far larger is not one.
constexpr long kMaximumFileSize = 1024 * 1024;

std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
}

bool EndsWithJson(const char* name) {
    size_t length = std::strlen(name);
    return length > 5 && name[0] != '.' && std::strcmp(name + length - 5, ".json") == 0;
}

// The *.json regular files of a directory, sorted by strcmp.
std::vector<std::string> JsonFiles(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
        if (EndsWithJson(entry->d_name)) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
    return names;
}

bool ReadFile(const std::string& path, std::string* content) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaximumFileSize) return false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    content->resize(static_cast<size_t>(info.st_size));
    size_t got = std::fread(content->data(), 1, content->size(), file);
    std::fclose(file);
    content->resize(got);
    return true;
}

void TakeMember(const std::string& key, const std::string& value, void* context) {
    auto* reg = static_cast<PassThruRegistration*>(context);
    if (key == "NAME") {
        reg->hasName = true;
        posix::CopyCut(reg->name, sizeof reg->name, value.data(), value.size());
    } else if (key == "VENDOR") {
        reg->hasVendor = true;
        posix::CopyCut(reg->vendor, sizeof reg->vendor, value.data(), value.size());
    } else if (key == "FUNCTION_LIB") {
        std::string library = value;
        if (library.compare(0, 2, "~/") == 0) {
            std::string home = HomeDirectory();
            if (!home.empty()) library = home + library.substr(1);
        }
        // A cut path would name another file: a path too long to keep is absent.
        if (library.size() >= sizeof reg->functionLibrary) return;
        reg->hasFunctionLibrary = true;
        posix::CopyCut(reg->functionLibrary, sizeof reg->functionLibrary, library.data(), library.size());
    }
}

bool ReadRegistration(const std::string& path, PassThruRegistration* reg) {
    std::string content;
    *reg = PassThruRegistration{};
    return ReadFile(path, &content) && posix::ReadJsonStringMembers(content, TakeMember, reg);
}

}  // namespace

void ForEachPassThruRegistration(bool (*visit)(const PassThruRegistration& reg, void* context), void* context) {
    if (visit == nullptr) return;
    std::vector<std::string> directories;
    std::string home = HomeDirectory();
    if (!home.empty()) directories.push_back(home + "/.passthru");
    directories.emplace_back("/etc/passthru");
    directories.emplace_back("/usr/share/passthru");
    for (const std::string& directory : directories) {
        for (const std::string& name : JsonFiles(directory)) {
            PassThruRegistration reg;
            if (ReadRegistration(directory + "/" + name, &reg) && !visit(reg, context)) return;
        }
    }
}

}  // namespace plat
