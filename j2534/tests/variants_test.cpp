// The library variants: the optional calls of QuarlexSimFull and the missing
// PassThruIoctl of QuarlexSimBroken.
#include <gtest/gtest.h>

#include "j2534/tests/sim_library.h"

TEST(Variants, EachOffersItsEntryPoints) {
    SimApi standard, full, broken;
    ASSERT_TRUE(BindSimApi(QSIM_LIBRARY, &standard));
    ASSERT_TRUE(BindSimApi(QSIM_FULL_LIBRARY, &full));
    ASSERT_TRUE(BindSimApi(QSIM_BROKEN_LIBRARY, &broken));
    EXPECT_TRUE(standard.Ioctl && standard.GetLastError && standard.SetProgrammingVoltage);
    EXPECT_FALSE(standard.ReadIPSetup || standard.GetNextVoxtra);
    EXPECT_TRUE(full.Ioctl && full.ReadIPSetup && full.GetNextVoxtra);
    EXPECT_FALSE(broken.Ioctl);
    EXPECT_TRUE(broken.Open && broken.ReadVersion && broken.GetLastError);
}

TEST(Variants, FullReportsIPSetupAndTheAdapterProbe) {
    SimApi full;
    ASSERT_TRUE(BindSimApi(QSIM_FULL_LIBRARY, &full));
    ASSERT_EQ(STATUS_NOERROR, full.Reset());
    EXPECT_EQ(0, full.GetNextVoxtra(nullptr, nullptr, nullptr));
    uint32_t device = 0;
    ASSERT_EQ(STATUS_NOERROR, full.Open(nullptr, &device));
    full.SetIPSetup("10.0.0.7", "255.255.255.0");
    char t1[80], t2[80], fw[80], dll[80], api[80];
    ASSERT_EQ(STATUS_NOERROR, full.ReadIPSetup(device, t1, t2, fw, dll, api));
    EXPECT_STREQ("10.0.0.7", t1);
    EXPECT_STREQ("255.255.255.0", t2);
    EXPECT_STREQ("04.04", api);
    EXPECT_EQ(ERR_NULL_PARAMETER, full.ReadIPSetup(device, t1, nullptr, fw, dll, api));
    full.SetNoAdapter(1);
    EXPECT_NE(0, full.GetNextVoxtra(nullptr, nullptr, nullptr));
    ASSERT_EQ(STATUS_NOERROR, full.FailNext("PassThruReadIPSetup", 1, ERR_FAILED));
    EXPECT_EQ(ERR_FAILED, full.ReadIPSetup(device, t1, t2, fw, dll, api));
    full.Reset();
}
