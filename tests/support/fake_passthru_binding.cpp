// The fake J2534 library put into the driver's PassThru table, directly or
// through the driver's own binding.
#include "driver/passthru/passthru_api.h"
#include "driver/passthru/passthru_binding.h"
#include "support/fake_passthru.h"

namespace fake {

void FakePassThru::Install(bool withReadIPSetup, bool withGetNextVoxtra) {
    const EntryPoints& e = Entries();
    PassThru = PassThruApi{
        .PassThruOpen = e.Open,
        .PassThruClose = e.Close,
        .PassThruConnect = e.Connect,
        .PassThruDisconnect = e.Disconnect,
        .PassThruReadMsgs = e.ReadMsgs,
        .PassThruWriteMsgs = e.WriteMsgs,
        .PassThruStartPeriodicMsg = e.StartPeriodicMsg,
        .PassThruStopPeriodicMsg = e.StopPeriodicMsg,
        .PassThruStartMsgFilter = e.StartMsgFilter,
        .PassThruStopMsgFilter = e.StopMsgFilter,
        .PassThruSetProgrammingVoltage = e.SetProgrammingVoltage,
        .PassThruReadVersion = e.ReadVersion,
        .PassThruGetLastError = e.GetLastError,
        .PassThruIoctl = e.Ioctl,
        .PassThruReadIPSetup = withReadIPSetup ? e.ReadIPSetup : nullptr,
        .PassThruGetNextVoxtra = withGetNextVoxtra ? e.GetNextVoxtra : nullptr,
    };
}

namespace {

bool LoadFake(const char* path, PassThruApi* api) {
    FakePassThru& fake = Fake();
    std::string text = path != nullptr ? path : "";
    fake.boundPaths.push_back(text);
    for (const std::string& refused : fake.unloadablePaths)
        if (refused == text) return false;
    PassThruApi saved = PassThru;
    fake.Install(fake.offerReadIPSetup, fake.offerGetNextVoxtra);
    *api = PassThru;
    PassThru = saved;
    return true;
}

}  // namespace

void FakePassThru::ActAsLibrary() { SetLibraryLoaderOverride(LoadFake); }

void FakePassThru::StopActingAsLibrary() { SetLibraryLoaderOverride(nullptr); }

}  // namespace fake
