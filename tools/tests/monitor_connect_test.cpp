// quarlex-monitor around the connect: the usage printed on bad usage, what it
// adds to a refused connect about the bit rate, and the time stamps' weight.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ini_catalog.h"
#include "options.h"
#include "protocol_speeds.h"
#include "time_stamp_weight.h"

namespace {

IniImplementation QuarlexIni() {
    IniImplementation ini;
    ini.name = "QUARLEX";
    ini.iniPath = "/w/QUARLEX.INI";
    ini.protocols = {{"J1939", "SAE J1939", "125,250,500,1000,Auto", "1"},
                     {"J1850_104K", "SAE J1850 VPW", "10.4,Auto", "1"},
                     {"CEC1", "CEC1", "", "1"}};
    return ini;
}

}  // namespace

TEST(BaudRates, ARateTheIniFileDoesNotListIsNamedWithTheListedOnes) {
    struct Case {
        const char* protocol;
        const char* baud;
        const char* diagnosis;
    } cases[] = {
        {"J1939:Baud=123", "123",
         "the bit rate Baud=123 is not one of the speeds that /w/QUARLEX.INI lists for J1939: 125, 250, 500, 1000, "
         "Auto"},
        {"j1939:baud=9600;Channel=2", "9600",
         "the bit rate Baud=9600 is not one of the speeds that /w/QUARLEX.INI lists for J1939: 125, 250, 500, 1000, "
         "Auto"},
        {"J1939:Baud=500", "500", ""},
        {"J1939:Baud=auto", "auto", ""},  // the INI's letter case does not matter
        {"J1850_104K:Baud=10.4", "10.4", ""},
        {"J1939", "", ""},            // no rate asked for: the protocol's default
        {"CAN:Baud=123", "123", ""},  // a protocol the INI file does not describe
        {"CEC1:Baud=7", "7", ""},     // one without a speed list
        {"CAN:IDSize=11,Baud=500", "500", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.baud, BaudRateOf(c.protocol)) << c.protocol;
        EXPECT_EQ(c.diagnosis, BaudRateDiagnosis(QuarlexIni(), c.protocol)) << c.protocol;
    }
}

TEST(Usage, BadUsageNamesTheOptionAtFaultAndEveryOptionHasItsLines) {
    MonitorOptions o;
    std::string error, flag = "?";
    EXPECT_FALSE(ParseMonitorOptions({"-t", "2", "-a", "F9:123"}, &o, &error, &flag));
    EXPECT_EQ("-a", flag);
    EXPECT_EQ("  -a <addr>:<NAME>  protect a J1939 address with a NAME (16 hex digits)\n", OptionUsage(flag));
    MonitorOptions fresh;
    EXPECT_FALSE(ParseMonitorOptions({"-d"}, &fresh, &error, &flag));
    EXPECT_EQ("-d", flag);
    MonitorOptions combined;
    EXPECT_FALSE(ParseMonitorOptions({"-c", "7E8"}, &combined, &error, &flag));
    EXPECT_EQ("", flag);  // a combination: no one option is at fault
    EXPECT_EQ("", OptionUsage(""));
    EXPECT_EQ(
        "  -s <id>#<data>    send a frame after connecting, as cansend writes it (3 or 8 hex\n"
        "                    digits of identifier, up to 8 bytes); repeatable\n",
        OptionUsage("-s"));
    for (const std::string& f : UsageOptionFlags()) EXPECT_NE("", OptionUsage(f)) << f;
}

TEST(TimeStampWeights, TheIniFilesWeightElseTheDriversOwnAndWhatIsMissing) {
    IniImplementation quarlex;
    quarlex.name = "QUARLEX";
    quarlex.directory = "/w";
    IniImplementation other = quarlex;
    other.name = "Other";
    struct Case {
        IniImplementation ini;
        const char* iniPath;
        const char* weightText;
        uint32_t weight;
        const char* warning;
    } cases[] = {
        {quarlex, "/w/QUARLEX.INI", "1", 1, ""},
        {other, "/w/Other.INI", "1000", 1000, ""},
        {other, "/w/Other.INI", "50", 50, ""},
        // Without its INI file QUARLEX still passes on the J2534 microseconds.
        {quarlex, "", "", 1,
         "no QUARLEX.INI in the Windows directory (looked for /w/QUARLEX.INI and /w/quarlex.ini): QUARLEX time "
         "stamps are the adapter's J2534 microseconds, which it passes on unchanged; the driver offers its built-in "
         "devices 1 to 9"},
        {other, "", "", 1000,
         "no Other.INI in the Windows directory (looked for /w/Other.INI and /w/other.ini): its time stamps are "
         "taken as milliseconds (TimeStampWeight=1000)"},
        {quarlex, "/w/QUARLEX.INI", "", 1,
         "/w/QUARLEX.INI gives no TimeStampWeight in [VendorInformation]: QUARLEX time stamps are the adapter's "
         "J2534 microseconds, which it passes on unchanged"},
        {other, "/w/Other.INI", "4294967296", 1000,
         "/w/Other.INI gives no usable TimeStampWeight (\"4294967296\") in [VendorInformation]: its time stamps are "
         "taken as milliseconds (TimeStampWeight=1000)"},
    };
    for (const Case& c : cases) {
        IniImplementation ini = c.ini;
        ini.iniPath = c.iniPath;
        ini.timeStampWeight = c.weightText;
        TimeStampWeight w = ChooseTimeStampWeight(ini, '/');
        EXPECT_EQ(c.weight, w.microseconds) << c.iniPath << " " << c.weightText;
        EXPECT_EQ(c.warning, w.warning);
    }
    uint32_t us = 0;
    for (const char* bad : {"0", "-5", "+5", " 5", "5x", "4294967296", "99999999999999999999"})
        EXPECT_FALSE(ParseTimeStampWeight(bad, &us)) << bad;
    EXPECT_TRUE(ParseTimeStampWeight("4294967295", &us));
    EXPECT_EQ(4294967295u, us);
}
