// J2534 registrations from JSON files: every *.json file of ~/.passthru/,
// then /etc/passthru/, then /usr/share/passthru/, each directory in file-name
// order. A file that cannot be read or parsed is visited with what is wrong
// with it, so that whoever looks for an adapter's library learns why a
// registration did not count.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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

// The file's bytes, or "" with *problem saying why they cannot be had.
bool ReadFile(const std::string& path, std::string* content, std::string* problem) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        *problem = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *problem = "is not a regular file";
        return false;
    }
    if (info.st_size > kMaximumFileSize) {
        *problem = "is larger than 1 MiB, too large for a registration";
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *problem = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    content->resize(static_cast<size_t>(info.st_size));
    size_t got = std::fread(content->data(), 1, content->size(), file);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    content->resize(got);
    if (failed) *problem = "cannot be read: input/output error";
    return !failed;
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

// Reads one file into *reg; a file that cannot be used leaves no value set
// and says why in reg->problem.
void ReadRegistration(const std::string& path, PassThruRegistration* reg) {
    *reg = PassThruRegistration{};
    posix::CopyCut(reg->source, sizeof reg->source, path.c_str());
    std::string content;
    std::string problem;
    posix::JsonError error;
    if (ReadFile(path, &content, &problem)) {
        if (posix::ReadJsonStringMembers(content, TakeMember, reg, &error)) return;
        problem = "line " + std::to_string(error.line) + ": " + error.what;
    }
    std::string source = reg->source;
    *reg = PassThruRegistration{};
    posix::CopyCut(reg->source, sizeof reg->source, source.c_str());
    posix::CopyCut(reg->problem, sizeof reg->problem, problem.c_str());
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
            ReadRegistration(directory + "/" + name, &reg);
            if (!visit(reg, context)) return;
        }
    }
}

}  // namespace plat
