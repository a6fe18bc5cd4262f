// quarlex-monitor's inputs at their edges, as fuzzing found them: numbers of
// the command line that only look hexadecimal to strtoull.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

TEST(OptionNumbers, ABlankOrASignIsNoPartOfAHexadecimalNumber) {
    const std::vector<std::string> bad[] = {
        {"-a", "\rF9:A00000000000F9F9"},  // a blank before the address
        {"-a", "F9: -000000000000001"},   // a negative NAME would become FFFFFFFFFFFFFFFF
        {"-a", "F9:+A00000000000F9F9"},
        {"-S", " 25"},
        {"-P", "FEEC@ 03"},
        {"-p", "CAN", "-c", "\t7E8/7F0"},
        {"-r", "EE00@ 03"},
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
