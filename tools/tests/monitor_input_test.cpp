// quarlex-monitor's inputs at their edges, where fuzzing looked: numbers of
// the command line that only look hexadecimal to strtoull, and time stamp
// weights of an INI file too large for 32 bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ini_catalog.h"
#include "options.h"

TEST(OptionNumbers, ABlankOrASignIsNoPartOfAHexadecimalNumber) {
    const std::vector<std::string> bad[] = {
        {"-a", "\rF9:A00000000000F9F9"},  // a blank before the address
        {"-a", "F9: -000000000000001"},   // a negative NAME would become FFFFFFFFFFFFFFFF
        {"-a", "F9:+A00000000000F9F9"},   {"-S", " 25"},      {"-P", "FEEC@ 03"},
        {"-p", "CAN", "-c", "\t7E8/7F0"}, {"-r", "EE00@ 03"},
    };
    for (const std::vector<std::string>& args : bad) {
        MonitorOptions o;
        std::string error;
        EXPECT_FALSE(ParseMonitorOptions(args, &o, &error)) << args[1];
        EXPECT_EQ("bad value '" + args.back() + "' for " + args[args.size() - 2], error);
    }
    MonitorOptions o;
    std::string error;
    ASSERT_TRUE(ParseMonitorOptions({"-P", "0xFEEC@0x03"}, &o, &error)) << error;  // as strtoull reads hex
    EXPECT_EQ(0xFEECu, o.pgnFilters[0].pgn);
    EXPECT_EQ(3, o.pgnFilters[0].source);
}

// The time stamp weight of an implementation's INI file: a number of
// microseconds per unit that fits 32 bits, else the default of 1000.
TEST(IniWeights, AWeightBeyondThirtyTwoBitsGivesTheDefault) {
    const struct {
        const char* text;
        uint32_t weight;
    } cases[] = {
        {"1", 1},
        {"1000", 1000},
        {"4294967295", 4294967295u},
        {"4294967296", 1000},  // would wrap to 0: every time stamp 0
        {"4294967297", 1000},  // would wrap to 1
        {"99999999999999999999", 1000},
        {"0", 1000},
        {"-5", 1000},
        {"", 1000},
    };
    for (const auto& c : cases) {
        IniImplementation impl;
        impl.timeStampWeight = c.text;
        EXPECT_EQ(c.weight, TimeStampWeightOf(impl)) << c.text;
    }
}
