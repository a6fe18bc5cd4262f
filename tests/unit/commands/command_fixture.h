// Shared set-up of the command tests: the connection fixture (fresh tables,
// the fake J2534 library) and a command call whose buffer is exactly as
// large as the size it states, so that a read or write past it is caught
// by the address sanitizer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/commands/commands.h"
#include "driver/requests/api_request.h"
#include "unit/connections/connection_fixture.h"

namespace cmdtest {

using Bytes = std::vector<uint8_t>;

// A command buffer of exactly the stated size (none for a size below 1).
class CommandBuffer {
  public:
    explicit CommandBuffer(const Bytes& bytes) : CommandBuffer(bytes, static_cast<int16_t>(bytes.size())) {}
    CommandBuffer(const Bytes& bytes, int16_t size) : size_(size), data_(new uint8_t[size > 0 ? size : 0]) {
        for (int i = 0; i < size && i < static_cast<int>(bytes.size()); ++i) data_[i] = bytes[i];
    }
    char* Data() { return reinterpret_cast<char*>(data_.get()); }
    int16_t Size() const { return size_; }
    uint8_t operator[](int i) const { return data_[i]; }
    Bytes Range(int from, int count) const { return Bytes(data_.get() + from, data_.get() + from + count); }

  private:
    int16_t size_;
    std::unique_ptr<uint8_t[]> data_;
};

class CommandTest : public conntest::ConnectionTest {
  protected:
    static int16_t Command(int16_t number, int16_t clientId, CommandBuffer& buffer) {
        CommandRequest req;
        req.CommandNumber = number;
        req.ClientID = clientId;
        req.fpchClientCommand = buffer.Data();
        req.MessageSize = buffer.Size();
        return HandleCommand(&req);
    }
    static int16_t Command(int16_t number, int16_t clientId, const Bytes& bytes) {
        CommandBuffer buffer(bytes);
        return Command(number, clientId, buffer);
    }
    // A command without a buffer (the commands that take none).
    static int16_t CommandWithoutBuffer(int16_t number, int16_t clientId) {
        CommandRequest req;
        req.CommandNumber = number;
        req.ClientID = clientId;
        return HandleCommand(&req);
    }
    // Ioctl calls on the client's channel.
    std::vector<fake::Call> IoctlsOf(uint32_t ioctlId) const {
        std::vector<fake::Call> out;
        for (const fake::Call& call : Fake().CallsOf("PassThruIoctl"))
            if (call.args[1] == ioctlId) out.push_back(call);
        return out;
    }
};

}  // namespace cmdtest
