// A fresh simulation with one open device, and short forms of the PassThru calls.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "j2534/tests/sim_library.h"

using Bytes = std::vector<uint8_t>;

inline PASSTHRU_MSG Msg(uint32_t protocol, const Bytes& data, uint32_t txFlags = 0) {
    PASSTHRU_MSG m;
    std::memset(&m, 0, sizeof m);
    m.ProtocolID = protocol;
    m.TxFlags = txFlags;
    m.DataSize = uint32_t(data.size());
    if (!data.empty()) std::memcpy(m.Data, data.data(), data.size());
    return m;
}

// J2534 form of a CAN frame: 4 identifier bytes then the data.
inline Bytes Can(uint32_t id, Bytes data = {}) {
    Bytes b{uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)};
    b.reserve(b.size() + data.size());  // reserved first: GCC 12 reports a false overrun in the insert otherwise
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

inline Bytes DataOf(const PASSTHRU_MSG& m) { return Bytes(m.Data, m.Data + m.DataSize); }

inline Bytes DataOf(const QSIM_FRAME& f) { return Bytes(f.Data, f.Data + f.DataSize); }

class SimTest : public ::testing::Test {
  protected:
    SimApi& api = Sim();
    uint32_t device = 0;

    void SetUp() override {
        ASSERT_EQ(STATUS_NOERROR, api.Reset());
        ASSERT_EQ(STATUS_NOERROR, api.Open(nullptr, &device));
    }
    void TearDown() override { api.Reset(); }

    uint32_t Connect(uint32_t protocol, uint32_t flags = 0, uint32_t baud = 500000, uint32_t dev = 0) {
        uint32_t ch = 0;
        EXPECT_EQ(STATUS_NOERROR, api.Connect(dev ? dev : device, protocol, flags, baud, &ch)) << api.LastError();
        return ch;
    }

    int32_t SetConfig(uint32_t ch, uint32_t parameter, uint32_t value) {
        SCONFIG c{parameter, value};
        SCONFIG_LIST list{1, &c};
        return api.Ioctl(ch, SET_CONFIG, &list, nullptr);
    }

    uint32_t GetConfig(uint32_t ch, uint32_t parameter) {
        SCONFIG c{parameter, 0xDEADBEEF};
        SCONFIG_LIST list{1, &c};
        EXPECT_EQ(STATUS_NOERROR, api.Ioctl(ch, GET_CONFIG, &list, nullptr)) << api.LastError();
        return c.Value;
    }

    int32_t AddFilter(uint32_t ch, uint32_t type, uint32_t protocol, const Bytes& mask, const Bytes& pattern,
                      uint32_t* id = nullptr, uint32_t txFlags = 0) {
        PASSTHRU_MSG m = Msg(protocol, mask, txFlags), p = Msg(protocol, pattern, txFlags);
        uint32_t filterId = 0;
        return api.StartMsgFilter(ch, type, &m, &p, nullptr, id ? id : &filterId);
    }

    void PassAll(uint32_t ch, uint32_t protocol, size_t size = 4) {
        ASSERT_EQ(STATUS_NOERROR, AddFilter(ch, PASS_FILTER, protocol, Bytes(size, 0), Bytes(size, 0)))
            << api.LastError();
    }

    int32_t Write(uint32_t ch, const PASSTHRU_MSG& m, uint32_t timeout = 0) {
        PASSTHRU_MSG copy = m;
        uint32_t n = 1;
        return api.WriteMsgs(ch, &copy, &n, timeout);
    }

    // Every message that arrives within the time-out (at most max).
    std::vector<PASSTHRU_MSG> Read(uint32_t ch, uint32_t max = 20, uint32_t timeout = 0) {
        std::vector<PASSTHRU_MSG> msgs(max);
        uint32_t n = max;
        api.ReadMsgs(ch, msgs.data(), &n, timeout);
        msgs.resize(n);
        return msgs;
    }

    bool ReadOne(uint32_t ch, PASSTHRU_MSG* m, uint32_t timeout = 3000) {
        uint32_t n = 1;
        return api.ReadMsgs(ch, m, &n, timeout) == STATUS_NOERROR && n == 1;
    }

    void Inject(uint32_t bus, const Bytes& bytes, uint32_t flags = 0, uint32_t delayMs = 0) {
        ASSERT_EQ(STATUS_NOERROR, api.InjectFrame(bus, flags, bytes.data(), uint32_t(bytes.size()), delayMs))
            << api.LastError();
    }

    bool Take(uint32_t bus, QSIM_FRAME* f, uint32_t timeout = 3000) {
        return api.TakeBusFrame(bus, f, timeout) == STATUS_NOERROR;
    }
};
