#include "time_stamp_weight.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace {

constexpr uint64_t kLargestWeight = 0xFFFFFFFFull;  // a larger one would wrap to 0 in 32 bits

bool IsQuarlex(const std::string& name) {
    std::string upper = name;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper == "QUARLEX";
}

// What the weight is taken to be, and why.
std::string Fallback(const IniImplementation& ini, uint32_t* weight) {
    if (IsQuarlex(ini.name)) {
        *weight = kQuarlexTimeStampWeightUs;
        return "QUARLEX time stamps are the adapter's J2534 microseconds, which it passes on unchanged";
    }
    *weight = kUnknownTimeStampWeightUs;
    return "its time stamps are taken as milliseconds (TimeStampWeight=1000)";
}

}  // namespace

bool ParseTimeStampWeight(const std::string& text, uint32_t* microseconds) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || v == 0 || v > kLargestWeight) return false;
    *microseconds = uint32_t(v);
    return true;
}

TimeStampWeight ChooseTimeStampWeight(const IniImplementation& ini, char separator) {
    TimeStampWeight w;
    if (!ini.iniPath.empty() && ParseTimeStampWeight(ini.timeStampWeight, &w.microseconds)) return w;
    std::string why = Fallback(ini, &w.microseconds);
    if (!ini.iniPath.empty()) {
        w.warning = ini.iniPath + " gives " +
                    (ini.timeStampWeight.empty() ? std::string("no TimeStampWeight")
                                                 : "no usable TimeStampWeight (\"" + ini.timeStampWeight + "\")") +
                    " in [VendorInformation]: " + why;
        return w;
    }
    std::string lower = ini.name + ".ini";
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    w.warning = "no " + ini.name + ".INI in the Windows directory (looked for " + ini.directory + separator + ini.name +
                ".INI and " + ini.directory + separator + lower + "): " + why;
    if (IsQuarlex(ini.name)) w.warning += "; the driver offers its built-in devices 1 to 9";
    return w;
}
