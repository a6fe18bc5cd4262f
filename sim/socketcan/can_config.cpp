#include "sim/socketcan/can_config.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/json_object.h"
#include "sim/os.h"

namespace qsim {

namespace {

struct RegistrationKeys {
    std::string library, first, second;
};

void KeepKey(const std::string& key, const std::string& value, void* context) {
    auto* keys = static_cast<RegistrationKeys*>(context);
    if (key == "FUNCTION_LIB") keys->library = value;
    if (key == "INTERFACE") keys->first = value;
    if (key == "INTERFACE2") keys->second = value;
}

std::string RealPath(std::string path) {
    if (path.rfind("~/", 0) == 0) path = os::GetEnv("HOME") + path.substr(1);
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string OwnPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ReadCanInterfaces), &info) == 0 || info.dli_fname == nullptr) return "";
    return RealPath(info.dli_fname);
}

std::vector<std::string> JsonFilesOf(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) files.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The registration of this library, in the order the driver searches them.
bool FindOwnRegistration(RegistrationKeys* found) {
    std::string self = OwnPath();
    for (const std::string& dir :
         {os::GetEnv("HOME") + "/.passthru", std::string("/etc/passthru"), std::string("/usr/share/passthru")}) {
        for (const std::string& file : JsonFilesOf(dir)) {
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            RegistrationKeys keys;
            if (!plat::posix::ReadJsonStringMembers(text.str(), KeepKey, &keys)) continue;
            if (!keys.library.empty() && RealPath(keys.library) == self) {
                *found = keys;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

CanInterfaces ReadCanInterfaces() {
    CanInterfaces result{"can0", "can1"};
    RegistrationKeys keys;
    if (FindOwnRegistration(&keys)) {
        if (!keys.first.empty()) result.first = keys.first;
        if (!keys.second.empty()) result.second = keys.second;
    }
    std::string first = os::GetEnv("QUARLEX_CAN_INTERFACE");
    std::string second = os::GetEnv("QUARLEX_CAN_INTERFACE2");
    if (!first.empty()) result.first = first;
    if (!second.empty()) result.second = second;
    return result;
}

}  // namespace qsim
