// A fake J2534 library for unit tests: installed into the driver's PassThru
// table (fake_passthru_binding.cpp), it records every call with its arguments
// and answers as the test tells it. There is one fake per process (the entry
// points are plain functions); Fake().Reset() gives a fresh one. The same
// fake is built as a J2534 library of its own (fake_passthru_library.cpp),
// for tests that load the driver as an application does.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "quarlex_j2534.h"

namespace fake {

struct Call {
    std::string function;        // "PassThruOpen", "PassThruConnect", ...
    std::vector<uint32_t> args;  // the scalar arguments in order (ids, protocol, flags, baud, types, time-outs)
    std::string name;            // PassThruOpen: the device name, or "<null>"
    // Messages passed in: the written or periodic message(s); for a filter
    // start mask, pattern and (when not NULL) the flow-control message.
    std::vector<PASSTHRU_MSG> messages;
    bool flowControlNull = true;  // PassThruStartMsgFilter: no flow-control message
    std::vector<SCONFIG> config;  // PassThruIoctl SET_CONFIG / GET_CONFIG parameters passed in
    // PassThruIoctl: whether input and output were NULL; FAST_INIT records
    // its input message in messages, FIVE_BAUD_INIT its input bytes in bytes.
    bool inputNull = true;
    bool outputNull = true;
    std::vector<uint8_t> bytes;
};

class FakePassThru {
  public:
    // Fills the driver's PassThru table with the fake's entries. The optional
    // entries are installed only when asked for.
    void Install(bool withReadIPSetup = false, bool withGetNextVoxtra = false);
    // Forgets every call and every answer.
    void Reset();
    // Makes the driver's BindLibrary install the fake instead of loading a
    // library, for any path except those listed in unloadablePaths; the paths
    // asked for are kept in boundPaths. Off again with StopActingAsLibrary.
    void ActAsLibrary();
    static void StopActingAsLibrary();
    bool offerReadIPSetup = false;  // entries that ActAsLibrary's binding installs
    bool offerGetNextVoxtra = false;
    std::vector<std::string> unloadablePaths;
    std::vector<std::string> boundPaths;

    // Status answers: the next `times` calls of the function fail with the
    // status; FailAlways until Reset or Succeed.
    void FailNext(const std::string& function, int32_t status, int times = 1);
    void FailAlways(const std::string& function, int32_t status);
    void Succeed(const std::string& function);

    // The calls made, in order.
    const std::vector<Call>& Calls() const { return calls_; }
    std::vector<Call> CallsOf(const std::string& function) const;
    int CountOf(const std::string& function) const;
    // The function names of all calls, in order.
    std::vector<std::string> Sequence() const;
    void ClearCalls();

    // Values handed out. Ids count up from these.
    uint32_t nextDeviceId = 1;
    uint32_t nextChannelId = 100;
    uint32_t nextFilterId = 500;
    uint32_t nextPeriodicId = 900;
    std::string firmwareVersion = "FW 1.0";
    std::string dllVersion = "DLL 2.0";
    std::string apiVersion = "04.04";
    std::string ipSetupText1;
    std::string ipSetupText2;
    std::string lastErrorText = "fake error";
    uint32_t batteryMillivolts = 12600;
    int32_t getNextVoxtraResult = 0;
    // PassThruWriteMsgs: each call reports the front count (removed as
    // used) as the number it took, at most the number offered unless
    // writeOverReports is set (a library that claims more); empty: every
    // call takes all.
    std::deque<uint32_t> writeAccepts;
    bool writeOverReports = false;
    // PassThruReadMsgs hands these out, up to the count asked for.
    std::deque<PASSTHRU_MSG> pendingRx;
    // When set, PassThruReadMsgs reports this count whatever it handed out
    // (a library that leaves the count at 50 on an error, or claims more
    // than was asked for).
    std::optional<uint32_t> reportedReadCount;
    // Called inside PassThruReadMsgs before it answers (a library that pumps
    // the caller's messages during the call).
    std::function<void()> duringRead;
    // Called inside PassThruIoctl and PassThruWriteMsgs before they answer
    // (a test's clock moves on by the time an adapter behind USB takes).
    std::function<void()> duringIoctl;
    std::function<void()> duringWrite;
    // A library like those of USB adapters: PassThruOpen starts a reader
    // thread for the device, and PassThruClose stops it and waits for it to
    // end (on Windows a thread's end needs the loader lock). While it runs,
    // the reader adds readerFrame, when set, to the messages PassThruReadMsgs
    // hands out, every kReaderPeriodMs, keeping at most kReaderBacklog pending.
    bool readerThreads = false;
    std::optional<PASSTHRU_MSG> readerFrame;
    // GET_CONFIG answers by parameter.
    std::map<uint32_t, uint32_t> configValues;
    // FAST_INIT copies this message into its output message; FIVE_BAUD_INIT
    // writes these key bytes (as many as the output array holds) and sets
    // its count to fiveBaudCount.
    PASSTHRU_MSG fastInitResponse{};
    std::vector<uint8_t> fiveBaudKeyBytes;
    uint32_t fiveBaudCount = 0;

    // Called by the fake entry points.
    int32_t Answer(const std::string& function);
    Call& Record(const std::string& function, std::vector<uint32_t> args);

  private:
    std::vector<Call> calls_;
    std::map<std::string, std::deque<int32_t>> once_;
    std::map<std::string, int32_t> always_;
};

FakePassThru& Fake();

constexpr unsigned kReaderPeriodMs = 10;
constexpr size_t kReaderBacklog = 16;
// Reader threads of the reader mode that are running now, and those that a
// PassThruClose has stopped and waited for.
int ReaderThreadsRunning();
int ReaderThreadsJoined();
// Adds a message to those PassThruReadMsgs hands out, while reader threads
// may be adding theirs.
void QueueReceived(const PASSTHRU_MSG& msg);

// The fake's entry points, in the order of the J2534 functions.
struct EntryPoints {
    PTOPEN Open;
    PTCLOSE Close;
    PTCONNECT Connect;
    PTDISCONNECT Disconnect;
    PTREADMSGS ReadMsgs;
    PTWRITEMSGS WriteMsgs;
    PTSTARTPERIODICMSG StartPeriodicMsg;
    PTSTOPPERIODICMSG StopPeriodicMsg;
    PTSTARTMSGFILTER StartMsgFilter;
    PTSTOPMSGFILTER StopMsgFilter;
    PTSETPROGRAMMINGVOLTAGE SetProgrammingVoltage;
    PTREADVERSION ReadVersion;
    PTGETLASTERROR GetLastError;
    PTIOCTL Ioctl;
    PTREADIPSETUP ReadIPSetup;
    PTGETNEXTVOXTRA GetNextVoxtra;
};
const EntryPoints& Entries();

// An adapter that stops answering: the next call of the function (only
// PassThruClose and PassThruIoctl can hang) waits inside the fake until
// ReleaseHang, or at most 60 s. HangsEntered counts the calls caught since
// HangNext, HangsLeft those that have returned again.
void HangNext(const std::string& function);
void ReleaseHang();
int HangsEntered();
int HangsLeft();

// A message with the given protocol, flags and data bytes.
PASSTHRU_MSG MakeMessage(uint32_t protocolId, uint32_t txFlags, std::vector<uint8_t> data);
// The data bytes of a message.
std::vector<uint8_t> DataOf(const PASSTHRU_MSG& msg);

}  // namespace fake
