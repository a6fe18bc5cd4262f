#include "support/fake_passthru.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace fake {

std::mutex& RecordLock();

namespace {

struct Hang {
    std::mutex lock;
    std::condition_variable released;
    std::string function;  // the function whose next call hangs; empty: none
    bool open = false;
    int entered = 0;
    int left = 0;
};

// Never destroyed, as the fake itself.
Hang& Hangs() {
    static Hang& hang = *new Hang;
    return hang;
}

void HangIfAsked(const char* function) {
    Hang& hang = Hangs();
    std::unique_lock<std::mutex> guard(hang.lock);
    if (hang.function != function) return;
    hang.function.clear();
    ++hang.entered;
    hang.released.wait_for(guard, std::chrono::seconds(60), [&] { return hang.open; });
    ++hang.left;
}

void CopyText(char* out, const std::string& text) {
    if (out == nullptr) return;
    // J2534 texts are at most 80 bytes with the NUL.
    size_t n = std::min<size_t>(text.size(), 79);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The reader threads of the reader mode, by device id.
struct Readers {
    std::mutex lock;
    std::condition_variable changed;
    std::map<uint32_t, std::thread> threads;
    std::map<uint32_t, bool> stopping;
    int running = 0;
    int joined = 0;
};

// Never destroyed: at the end of a process a reader may still be listed
// (on Windows its thread is gone, but a joinable std::thread must not be).
Readers& ReaderTable() {
    static Readers& readers = *new Readers;
    return readers;
}

void AddReaderFrame() {
    std::lock_guard<std::mutex> guard(RecordLock());
    FakePassThru& fake = Fake();
    if (fake.readerFrame && fake.pendingRx.size() < kReaderBacklog) fake.pendingRx.push_back(*fake.readerFrame);
}

void ReaderLoop(uint32_t deviceId) {
    Readers& readers = ReaderTable();
    std::unique_lock<std::mutex> guard(readers.lock);
    ++readers.running;
    while (!readers.stopping[deviceId]) {
        readers.changed.wait_for(guard, std::chrono::milliseconds(kReaderPeriodMs));
        guard.unlock();
        AddReaderFrame();
        guard.lock();
    }
    --readers.running;
}

void StartReader(uint32_t deviceId) {
    Readers& readers = ReaderTable();
    std::lock_guard<std::mutex> guard(readers.lock);
    readers.stopping[deviceId] = false;
    readers.threads[deviceId] = std::thread(ReaderLoop, deviceId);
}

// Stops the device's reader and waits until its thread has ended. What the
// readers received and nobody read goes with the close, as an adapter's
// buffers do.
void StopReader(uint32_t deviceId) {
    Readers& readers = ReaderTable();
    std::thread reader;
    {
        std::lock_guard<std::mutex> guard(readers.lock);
        auto it = readers.threads.find(deviceId);
        if (it == readers.threads.end()) return;
        reader = std::move(it->second);
        readers.threads.erase(it);
        readers.stopping[deviceId] = true;
    }
    readers.changed.notify_all();
    reader.join();
    {
        std::lock_guard<std::mutex> guard(RecordLock());
        if (Fake().readerFrame) Fake().pendingRx.clear();
    }
    std::lock_guard<std::mutex> guard(readers.lock);
    ++readers.joined;
}

int32_t PTAPI Open(void* name, uint32_t* deviceId) {
    Call& call = Fake().Record("PassThruOpen", {});
    call.name = name == nullptr ? "<null>" : static_cast<const char*>(name);
    int32_t status = Fake().Answer("PassThruOpen");
    if (status == STATUS_NOERROR && deviceId != nullptr) {
        *deviceId = Fake().nextDeviceId++;
        if (Fake().readerThreads) StartReader(*deviceId);
    }
    return status;
}

int32_t PTAPI Close(uint32_t deviceId) {
    Fake().Record("PassThruClose", {deviceId});
    HangIfAsked("PassThruClose");
    StopReader(deviceId);
    return Fake().Answer("PassThruClose");
}

int32_t PTAPI Connect(uint32_t deviceId, uint32_t protocolId, uint32_t flags, uint32_t baud, uint32_t* channelId) {
    Fake().Record("PassThruConnect", {deviceId, protocolId, flags, baud});
    int32_t status = Fake().Answer("PassThruConnect");
    if (status == STATUS_NOERROR && channelId != nullptr) *channelId = Fake().nextChannelId++;
    return status;
}

int32_t PTAPI Disconnect(uint32_t channelId) {
    Fake().Record("PassThruDisconnect", {channelId});
    return Fake().Answer("PassThruDisconnect");
}

int32_t PTAPI ReadMsgs(uint32_t channelId, PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeout) {
    uint32_t wanted = count != nullptr ? *count : 0;
    Fake().Record("PassThruReadMsgs", {channelId, wanted, timeout});
    if (Fake().duringRead) Fake().duringRead();
    int32_t status = Fake().Answer("PassThruReadMsgs");
    if (count == nullptr) return status;
    uint32_t given = 0;
    // An overflow report comes with the messages that were kept.
    if (status == STATUS_NOERROR || status == ERR_BUFFER_OVERFLOW) {
        // A reader thread may be adding to them.
        std::lock_guard<std::mutex> guard(RecordLock());
        auto& pending = Fake().pendingRx;
        while (given < wanted && !pending.empty()) {
            msgs[given++] = pending.front();
            pending.pop_front();
        }
        if (given == 0 && status == STATUS_NOERROR) status = ERR_BUFFER_EMPTY;
    }
    *count = Fake().reportedReadCount.value_or(given);
    return status;
}

int32_t PTAPI WriteMsgs(uint32_t channelId, PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeout) {
    uint32_t n = count != nullptr ? *count : 0;
    Call& call = Fake().Record("PassThruWriteMsgs", {channelId, n, timeout});
    for (uint32_t i = 0; i < n && msgs != nullptr; ++i) call.messages.push_back(msgs[i]);
    if (Fake().duringWrite) Fake().duringWrite();
    auto& accepts = Fake().writeAccepts;
    if (!accepts.empty() && count != nullptr) {
        *count = Fake().writeOverReports ? accepts.front() : std::min(n, accepts.front());
        accepts.pop_front();
    }
    return Fake().Answer("PassThruWriteMsgs");
}

int32_t PTAPI StartPeriodicMsg(uint32_t channelId, PASSTHRU_MSG* msg, uint32_t* msgId, uint32_t interval) {
    Call& call = Fake().Record("PassThruStartPeriodicMsg", {channelId, interval});
    if (msg != nullptr) call.messages.push_back(*msg);
    int32_t status = Fake().Answer("PassThruStartPeriodicMsg");
    if (status == STATUS_NOERROR && msgId != nullptr) *msgId = Fake().nextPeriodicId++;
    return status;
}

int32_t PTAPI StopPeriodicMsg(uint32_t channelId, uint32_t msgId) {
    Fake().Record("PassThruStopPeriodicMsg", {channelId, msgId});
    return Fake().Answer("PassThruStopPeriodicMsg");
}

int32_t PTAPI StartMsgFilter(uint32_t channelId, uint32_t type, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern,
                             PASSTHRU_MSG* flowControl, uint32_t* filterId) {
    Call& call = Fake().Record("PassThruStartMsgFilter", {channelId, type});
    if (mask != nullptr) call.messages.push_back(*mask);
    if (pattern != nullptr) call.messages.push_back(*pattern);
    call.flowControlNull = flowControl == nullptr;
    if (flowControl != nullptr) call.messages.push_back(*flowControl);
    int32_t status = Fake().Answer("PassThruStartMsgFilter");
    if (status == STATUS_NOERROR && filterId != nullptr) *filterId = Fake().nextFilterId++;
    return status;
}

int32_t PTAPI StopMsgFilter(uint32_t channelId, uint32_t filterId) {
    Fake().Record("PassThruStopMsgFilter", {channelId, filterId});
    return Fake().Answer("PassThruStopMsgFilter");
}

int32_t PTAPI SetProgrammingVoltage(uint32_t deviceId, uint32_t pin, uint32_t voltage) {
    Fake().Record("PassThruSetProgrammingVoltage", {deviceId, pin, voltage});
    return Fake().Answer("PassThruSetProgrammingVoltage");
}

int32_t PTAPI ReadVersion(uint32_t deviceId, char* firmware, char* dll, char* api) {
    Fake().Record("PassThruReadVersion", {deviceId});
    int32_t status = Fake().Answer("PassThruReadVersion");
    if (status == STATUS_NOERROR) {
        CopyText(firmware, Fake().firmwareVersion);
        CopyText(dll, Fake().dllVersion);
        CopyText(api, Fake().apiVersion);
    }
    return status;
}

int32_t PTAPI GetLastError(char* description) {
    Fake().Record("PassThruGetLastError", {});
    CopyText(description, Fake().lastErrorText);
    return Fake().Answer("PassThruGetLastError");
}

void RecordInitInput(Call& call, uint32_t ioctlId, void* input) {
    if (input == nullptr) return;
    if (ioctlId == FAST_INIT) call.messages.push_back(*static_cast<PASSTHRU_MSG*>(input));
    if (ioctlId == FIVE_BAUD_INIT) {
        auto* array = static_cast<SBYTE_ARRAY*>(input);
        if (array->BytePtr != nullptr) call.bytes.assign(array->BytePtr, array->BytePtr + array->NumOfBytes);
    }
}

void AnswerInit(uint32_t ioctlId, void* output) {
    if (output == nullptr) return;
    if (ioctlId == FAST_INIT) *static_cast<PASSTHRU_MSG*>(output) = Fake().fastInitResponse;
    if (ioctlId == FIVE_BAUD_INIT) {
        auto* array = static_cast<SBYTE_ARRAY*>(output);
        const auto& keys = Fake().fiveBaudKeyBytes;
        for (size_t i = 0; i < keys.size() && i < array->NumOfBytes; ++i) array->BytePtr[i] = keys[i];
        array->NumOfBytes = Fake().fiveBaudCount;
    }
}

int32_t PTAPI Ioctl(uint32_t channelId, uint32_t ioctlId, void* input, void* output) {
    Call& call = Fake().Record("PassThruIoctl", {channelId, ioctlId});
    HangIfAsked("PassThruIoctl");
    if (Fake().duringIoctl) Fake().duringIoctl();
    if ((ioctlId == SET_CONFIG || ioctlId == GET_CONFIG) && input != nullptr) {
        auto* list = static_cast<SCONFIG_LIST*>(input);
        for (uint32_t i = 0; i < list->NumOfParams; ++i) call.config.push_back(list->ConfigPtr[i]);
    }
    call.inputNull = input == nullptr;
    call.outputNull = output == nullptr;
    RecordInitInput(call, ioctlId, input);
    int32_t status = Fake().Answer("PassThruIoctl");
    if (status != STATUS_NOERROR) return status;
    AnswerInit(ioctlId, output);
    if (ioctlId == READ_VBATT && output != nullptr) *static_cast<uint32_t*>(output) = Fake().batteryMillivolts;
    if (ioctlId == GET_CONFIG && input != nullptr) {
        auto* list = static_cast<SCONFIG_LIST*>(input);
        for (uint32_t i = 0; i < list->NumOfParams; ++i) {
            auto it = Fake().configValues.find(list->ConfigPtr[i].Parameter);
            if (it != Fake().configValues.end()) list->ConfigPtr[i].Value = it->second;
        }
    }
    return status;
}

int32_t PTAPI ReadIPSetup(uint32_t deviceId, char* text1, char* text2, char* firmware, char* dll, char* api) {
    Fake().Record("PassThruReadIPSetup", {deviceId});
    int32_t status = Fake().Answer("PassThruReadIPSetup");
    if (status == STATUS_NOERROR) {
        CopyText(text1, Fake().ipSetupText1);
        CopyText(text2, Fake().ipSetupText2);
        CopyText(firmware, Fake().firmwareVersion);
        CopyText(dll, Fake().dllVersion);
        CopyText(api, Fake().apiVersion);
    }
    return status;
}

int32_t PTAPI GetNextVoxtra(void* p1, void* p2, void* p3) {
    Fake().Record("PassThruGetNextVoxtra", {static_cast<uint32_t>(p1 != nullptr), static_cast<uint32_t>(p2 != nullptr),
                                            static_cast<uint32_t>(p3 != nullptr)});
    return Fake().getNextVoxtraResult;
}

}  // namespace

// Never destroyed: at the end of a process the driver's unload may still
// close its devices after the exit handlers have run.
FakePassThru& Fake() {
    static FakePassThru& instance = *new FakePassThru;
    return instance;
}

const EntryPoints& Entries() {
    static const EntryPoints entries{Open,
                                     Close,
                                     Connect,
                                     Disconnect,
                                     ReadMsgs,
                                     WriteMsgs,
                                     StartPeriodicMsg,
                                     StopPeriodicMsg,
                                     StartMsgFilter,
                                     StopMsgFilter,
                                     SetProgrammingVoltage,
                                     ReadVersion,
                                     GetLastError,
                                     Ioctl,
                                     ReadIPSetup,
                                     GetNextVoxtra};
    return entries;
}

void QueueReceived(const PASSTHRU_MSG& msg) {
    std::lock_guard<std::mutex> guard(RecordLock());
    Fake().pendingRx.push_back(msg);
}

int ReaderThreadsRunning() {
    std::lock_guard<std::mutex> guard(ReaderTable().lock);
    return ReaderTable().running;
}

int ReaderThreadsJoined() {
    std::lock_guard<std::mutex> guard(ReaderTable().lock);
    return ReaderTable().joined;
}

// The worker thread records calls and asks for answers while a test thread
// reads the record or sets answers: both go through this lock.
std::mutex& RecordLock() {
    static std::mutex lock;
    return lock;
}

void FakePassThru::Reset() {
    std::lock_guard<std::mutex> guard(RecordLock());
    *this = FakePassThru{};
}

void HangNext(const std::string& function) {
    std::lock_guard<std::mutex> guard(Hangs().lock);
    Hangs().function = function;
    Hangs().open = false;
    Hangs().entered = 0;
    Hangs().left = 0;
}

void ReleaseHang() {
    {
        std::lock_guard<std::mutex> guard(Hangs().lock);
        Hangs().function.clear();
        Hangs().open = true;
    }
    Hangs().released.notify_all();
}

int HangsEntered() {
    std::lock_guard<std::mutex> guard(Hangs().lock);
    return Hangs().entered;
}

int HangsLeft() {
    std::lock_guard<std::mutex> guard(Hangs().lock);
    return Hangs().left;
}

void FakePassThru::ClearCalls() {
    std::lock_guard<std::mutex> guard(RecordLock());
    calls_.clear();
}

void FakePassThru::FailNext(const std::string& function, int32_t status, int times) {
    std::lock_guard<std::mutex> guard(RecordLock());
    for (int i = 0; i < times; ++i) once_[function].push_back(status);
}

void FakePassThru::FailAlways(const std::string& function, int32_t status) {
    std::lock_guard<std::mutex> guard(RecordLock());
    always_[function] = status;
}

void FakePassThru::Succeed(const std::string& function) {
    std::lock_guard<std::mutex> guard(RecordLock());
    always_.erase(function);
    once_.erase(function);
}

int32_t FakePassThru::Answer(const std::string& function) {
    std::lock_guard<std::mutex> guard(RecordLock());
    auto once = once_.find(function);
    if (once != once_.end() && !once->second.empty()) {
        int32_t status = once->second.front();
        once->second.pop_front();
        return status;
    }
    auto always = always_.find(function);
    return always != always_.end() ? always->second : STATUS_NOERROR;
}

Call& FakePassThru::Record(const std::string& function, std::vector<uint32_t> args) {
    std::lock_guard<std::mutex> guard(RecordLock());
    calls_.push_back(Call{function, std::move(args), {}, {}, true, {}, true, true, {}});
    return calls_.back();
}

std::vector<Call> FakePassThru::CallsOf(const std::string& function) const {
    std::lock_guard<std::mutex> guard(RecordLock());
    std::vector<Call> out;
    for (const Call& call : calls_)
        if (call.function == function) out.push_back(call);
    return out;
}

int FakePassThru::CountOf(const std::string& function) const {
    std::lock_guard<std::mutex> guard(RecordLock());
    return static_cast<int>(
        std::count_if(calls_.begin(), calls_.end(), [&](const Call& call) { return call.function == function; }));
}

std::vector<std::string> FakePassThru::Sequence() const {
    std::lock_guard<std::mutex> guard(RecordLock());
    std::vector<std::string> out;
    for (const Call& call : calls_) out.push_back(call.function);
    return out;
}

PASSTHRU_MSG MakeMessage(uint32_t protocolId, uint32_t txFlags, std::vector<uint8_t> data) {
    PASSTHRU_MSG msg{};
    msg.ProtocolID = protocolId;
    msg.TxFlags = txFlags;
    msg.DataSize = static_cast<uint32_t>(std::min<size_t>(data.size(), PASSTHRU_MSG_DATA_SIZE));
    std::memcpy(msg.Data, data.data(), msg.DataSize);
    return msg;
}

std::vector<uint8_t> DataOf(const PASSTHRU_MSG& msg) {
    uint32_t n = std::min<uint32_t>(msg.DataSize, PASSTHRU_MSG_DATA_SIZE);
    return std::vector<uint8_t>(msg.Data, msg.Data + n);
}

}  // namespace fake
