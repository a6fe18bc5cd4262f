// FindOwnRegistration on POSIX: dladdr names this library's file, the
// registration directories are walked as the driver walks them.
#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/json_object.h"
#include "j2534/os.h"
#include "j2534/own_registration.h"

namespace qsim {

namespace {

constexpr char kJsonSuffix[] = ".json";
constexpr size_t kJsonSuffixSize = sizeof kJsonSuffix - 1;

void Keep(const std::string& key, const std::string& value, void* context) {
    (*static_cast<RegistrationKeys*>(context))[key] = value;
}

std::string RealPath(std::string path) {
    if (path.rfind("~/", 0) == 0) path = os::GetEnv("HOME") + path.substr(1);
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// A function of this file with internal linkage: its address lies in the
// library this file is linked into, whichever others are loaded.
void Anchor() {}

std::string OwnPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Anchor), &info) == 0 || info.dli_fname == nullptr) return "";
    return RealPath(info.dli_fname);
}

bool IsRegistrationFile(const std::string& name) {
    return name.size() > kJsonSuffixSize && name[0] != '.' &&
           name.compare(name.size() - kJsonSuffixSize, kJsonSuffixSize, kJsonSuffix) == 0;
}

std::vector<std::string> JsonFilesOf(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (IsRegistrationFile(e->d_name)) files.push_back(dir + "/" + e->d_name);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<RegistrationKeys> Registrations() {
    std::vector<RegistrationKeys> all;
    std::vector<std::string> dirs = {"/etc/passthru", "/usr/share/passthru"};
    std::string home = os::GetEnv("HOME");
    if (!home.empty()) dirs.insert(dirs.begin(), home + "/.passthru");
    for (const std::string& dir : dirs) {
        for (const std::string& file : JsonFilesOf(dir)) {
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            RegistrationKeys keys;
            if (plat::posix::ReadJsonStringMembers(text.str(), Keep, &keys)) all.push_back(keys);
        }
    }
    return all;
}

std::string Member(const RegistrationKeys& keys, const char* key) {
    auto at = keys.find(key);
    return at != keys.end() ? at->second : "";
}

}  // namespace

bool FindOwnRegistration(const LibraryIdentity* identity, RegistrationKeys* keys) {
    std::vector<RegistrationKeys> all = Registrations();
    std::string self = OwnPath();
    for (const RegistrationKeys& r : all) {
        std::string library = Member(r, "FUNCTION_LIB");
        if (!library.empty() && !self.empty() && RealPath(library) == self) {
            *keys = r;
            return true;
        }
    }
    if (identity == nullptr) return false;
    for (const RegistrationKeys& r : all) {
        if (Member(r, "NAME") == identity->name && Member(r, "VENDOR") == identity->vendor) {
            *keys = r;
            return true;
        }
    }
    return false;
}

}  // namespace qsim
