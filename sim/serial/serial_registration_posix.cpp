// QuarlexSerial's registration on POSIX: the JSON files of ~/.passthru,
// /etc/passthru and /usr/share/passthru, each directory in file-name order.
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
#include "sim/serial/serial_registration.h"

namespace qsim {

namespace {

struct Keys {
    std::string name, vendor, library, port, listenOnly;
};

void Keep(const std::string& key, const std::string& value, void* context) {
    auto* keys = static_cast<Keys*>(context);
    if (key == "NAME") keys->name = value;
    if (key == "VENDOR") keys->vendor = value;
    if (key == "FUNCTION_LIB") keys->library = value;
    if (key == "PORT") keys->port = value;
    if (key == "LISTEN_ONLY") keys->listenOnly = value;
}

std::string RealPath(std::string path) {
    if (path.rfind("~/", 0) == 0) path = os::GetEnv("HOME") + path.substr(1);
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string OwnPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ReadSerialRegistration), &info) == 0 || info.dli_fname == nullptr) return "";
    return RealPath(info.dli_fname);
}

std::vector<std::string> JsonFilesOf(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 5 && name[0] != '.' && name.compare(name.size() - 5, 5, ".json") == 0)
                files.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<Keys> Registrations() {
    std::vector<Keys> all;
    std::vector<std::string> dirs = {"/etc/passthru", "/usr/share/passthru"};
    std::string home = os::GetEnv("HOME");
    if (!home.empty()) dirs.insert(dirs.begin(), home + "/.passthru");
    for (const std::string& dir : dirs) {
        for (const std::string& file : JsonFilesOf(dir)) {
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            Keys keys;
            if (plat::posix::ReadJsonStringMembers(text.str(), Keep, &keys)) all.push_back(keys);
        }
    }
    return all;
}

SerialRegistration From(const Keys& keys) {
    SerialRegistration r;
    r.found = true;
    r.port = keys.port;
    r.listenOnly = ListenOnlyText(keys.listenOnly);
    return r;
}

}  // namespace

SerialRegistration ReadSerialRegistration() {
    std::vector<Keys> all = Registrations();
    std::string self = OwnPath();
    for (const Keys& keys : all)
        if (!keys.library.empty() && !self.empty() && RealPath(keys.library) == self) return From(keys);
    for (const Keys& keys : all)
        if (keys.name == kSerialLibraryName && keys.vendor == kSerialLibraryVendor) return From(keys);
    return SerialRegistration{};
}

}  // namespace qsim
