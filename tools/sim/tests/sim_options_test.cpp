// quarlex-sim's command line: what each option sets, and the bad usage that
// must be refused with a reason (the program then exits with status 1).
#include <gtest/gtest.h>

#include "sim_options.h"

namespace {

SimOptions Parse(std::vector<std::string> args) {
    SimOptions o;
    std::string error;
    EXPECT_TRUE(ParseSimOptions(args, &o, &error)) << error;
    return o;
}

TEST(SimOptions, TheReadmeCommandSetsVehicleBridgeAndLog) {
    SimOptions o = Parse({"--vehicle", "--slcan", "20000", "--log", "bus.log"});
    EXPECT_TRUE(o.vehicle);
    EXPECT_EQ(o.slcanPort[0], 20000);
    EXPECT_EQ(o.slcanPort[1], kNoPort);
    EXPECT_EQ(o.logPath, "bus.log");
    EXPECT_EQ(o.interfaceName, "can0");
    EXPECT_EQ(o.seconds, 0u);
    EXPECT_TRUE(o.replayPath.empty());
}

TEST(SimOptions, ReplayBothBusesInterfaceTimeAndLibrary) {
    SimOptions o = Parse({"--replay", "in.log", "--loop", "--slcan", "0", "--slcan2", "65535", "--iface", "vcan1",
                          "--seconds", "5", "-l", "/opt/libQuarlexSim.so"});
    EXPECT_FALSE(o.vehicle);
    EXPECT_EQ(o.replayPath, "in.log");
    EXPECT_TRUE(o.loop);
    EXPECT_EQ(o.slcanPort[0], 0);
    EXPECT_EQ(o.slcanPort[1], 65535);
    EXPECT_EQ(o.interfaceName, "vcan1");
    EXPECT_EQ(o.seconds, 5u);
    EXPECT_EQ(o.library, "/opt/libQuarlexSim.so");
}

TEST(SimOptions, PseudoTerminalsServeAlone) {
    SimOptions o = Parse({"--vehicle", "--pty"});
    EXPECT_TRUE(o.slcanPty[0]);
    EXPECT_FALSE(o.slcanPty[1]);
    EXPECT_EQ(o.slcanPort[0], kNoPort);
    o = Parse({"--pty2", "--slcan", "0"});
    EXPECT_FALSE(o.slcanPty[0]);
    EXPECT_TRUE(o.slcanPty[1]);
    EXPECT_EQ(o.slcanPort[0], 0);
}

TEST(SimOptions, HelpNeedsNothingElse) {
    EXPECT_TRUE(Parse({"-h"}).help);
    EXPECT_TRUE(Parse({"--help"}).help);
}

struct BadUsage {
    std::vector<std::string> args;
    const char* reason;  // a part of the error text
    const char* option;  // the option whose usage lines go with it
};

TEST(SimOptions, BadUsageIsRefusedWithItsReason) {
    const BadUsage cases[] = {
        {{}, "nothing to serve", ""},
        {{"--vehicle"}, "nothing to serve: give --slcan, --slcan2, --pty, --pty2 or --log", ""},
        {{"--slcan"}, "--slcan needs a value", "--slcan"},
        {{"--slcan", "65536"}, "bad port", "--slcan"},
        {{"--slcan", "-1"}, "bad port", "--slcan"},
        {{"--slcan", "20x"}, "bad port", "--slcan"},
        {{"--slcan", "1", "--slcan", "2"}, "given twice", "--slcan"},
        {{"--pty", "--pty"}, "--pty is given twice", "--pty"},
        {{"--slcan", "20000", "--slcan2", "20000"}, "two ports", "--slcan2"},
        {{"--log", ""}, "needs a file name", "--log"},
        {{"--log", "a.log", "--loop"}, "--loop needs --replay", "--loop"},
        {{"--log", "a.log", "--seconds", "0"}, "bad number of seconds", "--seconds"},
        {{"--log", "a.log", "--seconds", "ten"}, "bad number of seconds", "--seconds"},
        {{"--log", "a.log", "--iface", "can 0"}, "bad interface name", "--iface"},
        {{"--log", "a.log", "--iface", "averyveryverylongname"}, "bad interface name", "--iface"},
        {{"--log", "a.log", "-l"}, "-l needs a value", "-l"},
        {{"--log", "a.log", "-x"}, "unknown option: -x", ""},
        {{"--log", "a.log", "vehicle"}, "unknown option: vehicle", ""},
    };
    for (const BadUsage& c : cases) {
        SimOptions o;
        std::string error;
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        std::string option = "unset";
        EXPECT_FALSE(ParseSimOptions(c.args, &o, &error, &option)) << line;
        EXPECT_NE(error.find(c.reason), std::string::npos) << line << "-> " << error;
        EXPECT_EQ(option, c.option) << line;
    }
}

}  // namespace
