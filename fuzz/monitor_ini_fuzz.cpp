// The INI catalogue of quarlex-monitor -x: RP121032.INI and the INI file of
// each implementation it names, files of any content. The input is the
// master file, a NUL, then the content given to each named implementation's
// INI file. Any content gives a catalogue that is listed, and a time stamp
// weight the monitor can use: the one the file gives when it is a usable
// number of microseconds, else the default.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "ini_catalog.h"

namespace {

constexpr size_t kMostImplementations = 3;
constexpr uint32_t kDefaultWeightUs = 1000;

bool PlainFileName(const std::string& name) {
    return !name.empty() && name.size() < 64 && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos;
}

void CheckWeight(const IniImplementation& impl) {
    uint32_t weight = TimeStampWeightOf(impl);
    fuzz::Check(weight >= 1, "a weight of at least one microsecond");
    const std::string& text = impl.timeStampWeight;
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return;
    unsigned long long given = std::strtoull(text.c_str(), nullptr, 10);
    if (given >= 1 && given <= 0xFFFFFFFFull)
        fuzz::Check(weight == given, "a usable weight is taken as given");
    else
        fuzz::Check(weight == kDefaultWeightUs, "an unusable weight gives the default");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string windir = fuzz::PrivateRoot() + "/windir";
    static std::vector<std::string> written;
    for (const std::string& path : written) std::remove(path.c_str());
    written.clear();

    std::string input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\0');
    std::string master = input.substr(0, split);
    std::string vendor = split == std::string::npos ? std::string() : input.substr(split + 1);
    auto write = [&](const std::string& path, const std::string& text) {
        fuzz::WriteFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        written.push_back(path);
    };
    write(windir + "/RP121032.INI", master);

    ProfileReader read = SystemProfileReader();
    FileProbe exists = SystemFileProbe();
    size_t made = 0;
    const std::string names = read(windir + "/RP121032.INI", "RP1210Support", "APIImplementations");
    for (const std::string& name : SplitIniList(names)) {
        if (made == kMostImplementations) break;
        if (!PlainFileName(name)) continue;
        write(windir + "/" + name + ".INI", vendor);
        ++made;
    }

    IniCatalog catalog = ReadIniCatalog(windir, '/', read, exists);
    fuzz::Check(!catalog.masterPath.empty(), "the master file is found");
    std::string listing = FormatIniCatalog(catalog);
    fuzz::Check(!listing.empty(), "a listing");
    for (const IniImplementation& impl : catalog.implementations) {
        fuzz::Check(listing.find(impl.name) != std::string::npos, "every implementation is listed");
        CheckWeight(impl);
    }
    return 0;
}
