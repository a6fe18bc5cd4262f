#include "driver/api/request_copies.h"

#include <cstring>

#include "quarlex_j2534.h"
#include "quarlex_rp1210.h"

namespace {

size_t BytesOf(int32_t size) { return size > 0 ? static_cast<size_t>(size) : 0; }

template <class R>
const R& Owned(const HandOff* handOff) {
    return *static_cast<const R*>(HandOffRequest(handOff));
}

// A copy of size bytes of the application's buffer in slot storage.
unsigned char* CopyBytes(HandOff* handOff, const void* from, size_t size) {
    unsigned char* bytes = HandOffBytes(handOff, size);
    if (bytes != nullptr && size != 0) std::memcpy(bytes, from, size);
    return bytes;
}

uintptr_t AddressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// ---- I/O controls ----

bool IsConfigIoctl(int32_t id) { return id == RP1210_IOCTL_GET_CONFIG || id == RP1210_IOCTL_SET_CONFIG; }
bool IsInitIoctl(int32_t id) { return id == RP1210_IOCTL_FIVE_BAUD_INIT || id == RP1210_IOCTL_FAST_INIT; }

uint32_t OutputCapacity(const SBYTE_ARRAY* output) {
    return output->NumOfBytes < kIoctlMaxBytes ? output->NumOfBytes : kIoctlMaxBytes;
}

// The list, then its entries.
bool CopyConfigIn(HandOff* handOff, IoctlRequest& owned, const SCONFIG_LIST* list) {
    size_t count = list->NumOfParams;
    unsigned char* bytes = HandOffBytes(handOff, sizeof(SCONFIG_LIST) + count * sizeof(SCONFIG));
    if (bytes == nullptr) return false;
    auto* ownedList = reinterpret_cast<SCONFIG_LIST*>(bytes);
    auto* entries = reinterpret_cast<SCONFIG*>(bytes + sizeof(SCONFIG_LIST));
    if (count != 0) std::memcpy(entries, list->ConfigPtr, count * sizeof(SCONFIG));
    ownedList->NumOfParams = list->NumOfParams;
    ownedList->ConfigPtr = entries;
    owned.pInput = ownedList;
    return true;
}

// Input array, output array, input bytes, output bytes; the output bytes
// start as the application's.
bool CopyInitArraysIn(HandOff* handOff, IoctlRequest& owned, const SBYTE_ARRAY* input, const SBYTE_ARRAY* output) {
    size_t inBytes = input != nullptr ? input->NumOfBytes : 0;
    size_t outBytes = output != nullptr ? OutputCapacity(output) : 0;
    unsigned char* bytes = HandOffBytes(handOff, 2 * sizeof(SBYTE_ARRAY) + inBytes + outBytes);
    if (bytes == nullptr) return false;
    auto* arrays = reinterpret_cast<SBYTE_ARRAY*>(bytes);
    unsigned char* data = bytes + 2 * sizeof(SBYTE_ARRAY);
    if (input != nullptr) {
        if (inBytes != 0) std::memcpy(data, input->BytePtr, inBytes);
        arrays[0] = SBYTE_ARRAY{input->NumOfBytes, data};
        owned.pInput = &arrays[0];
    }
    if (output != nullptr) {
        if (outBytes != 0) std::memcpy(data + inBytes, output->BytePtr, outBytes);
        arrays[1] = SBYTE_ARRAY{static_cast<uint32_t>(outBytes), data + inBytes};
        owned.pOutput = &arrays[1];
    }
    return true;
}

void CopyInitOutputOut(const IoctlRequest& owned, const IoctlRequest& call) {
    if (call.pOutput == nullptr || owned.pOutput == nullptr) return;
    auto* out = static_cast<SBYTE_ARRAY*>(call.pOutput);
    const auto* filled = static_cast<const SBYTE_ARRAY*>(owned.pOutput);
    uint32_t capacity = OutputCapacity(out);
    uint32_t count = filled->NumOfBytes < capacity ? filled->NumOfBytes : capacity;
    if (count != 0) std::memcpy(out->BytePtr, filled->BytePtr, count);
    out->NumOfBytes = count;
}

void CopyConfigOut(const IoctlRequest& owned, const IoctlRequest& call) {
    auto* list = static_cast<SCONFIG_LIST*>(call.pInput);
    const auto* filled = static_cast<const SCONFIG_LIST*>(owned.pInput);
    if (list->NumOfParams != 0) std::memcpy(list->ConfigPtr, filled->ConfigPtr, list->NumOfParams * sizeof(SCONFIG));
}

}  // namespace

bool CommandWritesBuffer(int16_t command) {
    switch (command) {
        case RP1210_Set_Broadcast_For_J1708:
        case RP1210_Set_Broadcast_For_CAN:
        case RP1210_Set_Broadcast_For_J1939:
        case RP1210_Set_Broadcast_For_J1850:
        case RP1210_Set_Broadcast_For_ISO15765:
        case RP1210_Set_Broadcast_For_KWP2000:
        case RP1210_Set_Broadcast_For_ISO9141:
        case RP1210_Get_Protocol_Connection_Speed: return true;
        default: return false;
    }
}

bool CopyIn(HandOff* handOff, const ConnectRequest& call) {
    unsigned char* text = CopyBytes(handOff, call.fpchProtocol, std::strlen(call.fpchProtocol) + 1);
    if (text == nullptr) return false;
    PlaceRequest(handOff, call)->fpchProtocol = reinterpret_cast<const char*>(text);
    return true;
}

bool CopyIn(HandOff* handOff, const DisconnectRequest& call) {
    PlaceRequest(handOff, call);
    return true;
}

bool CopyIn(HandOff* handOff, const SendRequest& call) {
    unsigned char* bytes = CopyBytes(handOff, call.fpchClientMessage, BytesOf(call.MessageSize));
    if (bytes == nullptr) return false;
    SendRequest* owned = PlaceRequest(handOff, call);
    owned->fpchClientMessage = reinterpret_cast<char*>(bytes);
    owned->CallerMessage = AddressOf(call.fpchClientMessage);
    return true;
}

bool CopyIn(HandOff* handOff, const ReadRequest& call) {
    unsigned char* bytes = HandOffBytes(handOff, BytesOf(call.BufferSize));
    if (bytes == nullptr) return false;
    ReadRequest* owned = PlaceRequest(handOff, call);
    owned->fpchAPIMessage = reinterpret_cast<char*>(bytes);
    owned->CallerMessage = AddressOf(call.fpchAPIMessage);
    return true;
}

bool CopyIn(HandOff* handOff, const CommandRequest& call) {
    unsigned char* bytes = nullptr;
    if (call.fpchClientCommand != nullptr) {
        bytes = CopyBytes(handOff, call.fpchClientCommand, BytesOf(call.MessageSize));
        if (bytes == nullptr) return false;
    }
    CommandRequest* owned = PlaceRequest(handOff, call);
    owned->fpchClientCommand = reinterpret_cast<char*>(bytes);
    owned->CallerCommand = AddressOf(call.fpchClientCommand);
    return true;
}

bool CopyIn(HandOff* handOff, const HwStatusRequest& call) {
    unsigned char* bytes = CopyBytes(handOff, call.fpchClientInfo, BytesOf(call.InfoSize));
    if (bytes == nullptr) return false;
    HwStatusRequest* owned = PlaceRequest(handOff, call);
    owned->fpchClientInfo = reinterpret_cast<char*>(bytes);
    owned->CallerInfo = AddressOf(call.fpchClientInfo);
    return true;
}

bool CopyIn(HandOff* handOff, const IoctlRequest& call) {
    IoctlRequest owned = call;
    owned.pInput = nullptr;
    owned.pOutput = nullptr;
    owned.CallerInput = AddressOf(call.pInput);
    owned.CallerOutput = AddressOf(call.pOutput);
    bool copied = true;
    if (IsConfigIoctl(call.IoctlID)) {
        copied = CopyConfigIn(handOff, owned, static_cast<const SCONFIG_LIST*>(call.pInput));
    } else if (IsInitIoctl(call.IoctlID)) {
        copied = CopyInitArraysIn(handOff, owned, static_cast<const SBYTE_ARRAY*>(call.pInput),
                                  static_cast<const SBYTE_ARRAY*>(call.pOutput));
    }
    if (!copied) return false;
    PlaceRequest(handOff, owned);
    return true;
}

bool CopyIn(HandOff* handOff, const SendQueueRequest& call) {
    unsigned char* records = CopyBytes(handOff, call.fpMsgs, BytesOf(call.MessageCount) * sizeof(PASSTHRU_MSG));
    if (records == nullptr) return false;
    SendQueueRequest* owned = PlaceRequest(handOff, call);
    owned->fpMsgs = records;
    owned->CallerMsgs = AddressOf(call.fpMsgs);
    return true;
}

void CopyOut(const HandOff* handOff, ConnectRequest& call) { call.Result = Owned<ConnectRequest>(handOff).Result; }

void CopyOut(const HandOff* handOff, DisconnectRequest& call) {
    call.Result = Owned<DisconnectRequest>(handOff).Result;
}

void CopyOut(const HandOff* handOff, SendRequest& call) {
    const SendRequest& owned = Owned<SendRequest>(handOff);
    call.Result = owned.Result;
    call.Block = owned.Block;
}

void CopyOut(const HandOff* handOff, ReadRequest& call) {
    const ReadRequest& owned = Owned<ReadRequest>(handOff);
    call.Result = owned.Result;
    call.Block = owned.Block;
    // A positive result is the size read; a read that reports the queue's
    // overflow still hands over the message it took out.
    int16_t read = owned.Result > 0 ? owned.Result : owned.BytesRead;
    size_t count = read < call.BufferSize ? BytesOf(read) : BytesOf(call.BufferSize);
    if (count != 0) std::memcpy(call.fpchAPIMessage, owned.fpchAPIMessage, count);
}

void CopyOut(const HandOff* handOff, CommandRequest& call) {
    const CommandRequest& owned = Owned<CommandRequest>(handOff);
    call.Result = owned.Result;
    if (call.fpchClientCommand == nullptr || !CommandWritesBuffer(call.CommandNumber)) return;
    size_t count = BytesOf(call.MessageSize);
    if (count != 0) std::memcpy(call.fpchClientCommand, owned.fpchClientCommand, count);
}

void CopyOut(const HandOff* handOff, HwStatusRequest& call) {
    const HwStatusRequest& owned = Owned<HwStatusRequest>(handOff);
    call.Result = owned.Result;
    size_t count = BytesOf(call.InfoSize);
    if (count != 0) std::memcpy(call.fpchClientInfo, owned.fpchClientInfo, count);
}

void CopyOut(const HandOff* handOff, IoctlRequest& call) {
    const IoctlRequest& owned = Owned<IoctlRequest>(handOff);
    call.Result = owned.Result;
    if (call.IoctlID == RP1210_IOCTL_GET_CONFIG) CopyConfigOut(owned, call);
    if (IsInitIoctl(call.IoctlID)) CopyInitOutputOut(owned, call);
}

void CopyOut(const HandOff* handOff, SendQueueRequest& call) {
    const SendQueueRequest& owned = Owned<SendQueueRequest>(handOff);
    call.Result = owned.Result;
    call.MessagesSent = owned.MessagesSent;
    size_t size = BytesOf(call.MessageCount) * sizeof(PASSTHRU_MSG);
    if (size != 0) std::memcpy(call.fpMsgs, owned.fpMsgs, size);
}
