// The exported PassThru calls: each takes the vehicle lock, honours failures that
// QSim_FailNext asked for, and hands over to the module that does the work.
//
// Variants built from the same source: QSIM_VARIANT_FULL adds the optional
// PassThruReadIPSetup and PassThruGetNextVoxtra, QSIM_VARIANT_BROKEN lacks
// PassThruIoctl (a library that an application must refuse to bind).
#include <cstdio>
#include <cstring>
#include <mutex>

#include "j2534/frontend/call.h"
#include "j2534/frontend/devices.h"
#include "j2534/frontend/export.h"
#include "j2534/frontend/readwrite.h"
#include "j2534/sim_core.h"

using namespace qsim;

namespace {

void CopyText(char* out, const std::string& text) { std::snprintf(out, 80, "%s", text.c_str()); }

}  // namespace

QSIM_EXPORT int32_t PTAPI PassThruOpen(void* pName, uint32_t* pDeviceID) {
    Call call("PassThruOpen");
    if (call.Injected()) return call.status;
    return OpenDevice(static_cast<const char*>(pName), pDeviceID);
}

QSIM_EXPORT int32_t PTAPI PassThruClose(uint32_t DeviceID) {
    Call call("PassThruClose");
    if (call.Injected()) return call.status;
    return CloseDevice(DeviceID);
}

QSIM_EXPORT int32_t PTAPI PassThruConnect(uint32_t DeviceID, uint32_t ProtocolID, uint32_t Flags, uint32_t BaudRate,
                                          uint32_t* pChannelID) {
    Call call("PassThruConnect");
    if (call.Injected()) return call.status;
    return Connect(DeviceID, ProtocolID, Flags, BaudRate, pChannelID);
}

QSIM_EXPORT int32_t PTAPI PassThruDisconnect(uint32_t ChannelID) {
    Call call("PassThruDisconnect");
    if (call.Injected()) return call.status;
    return Disconnect(ChannelID);
}

QSIM_EXPORT int32_t PTAPI PassThruReadMsgs(uint32_t ChannelID, PASSTHRU_MSG* pMsg, uint32_t* pNumMsgs,
                                           uint32_t Timeout) {
    Call call("PassThruReadMsgs");
    if (call.Injected()) {
        if (pNumMsgs) *pNumMsgs = 0;  // a failed call delivered nothing
        return call.status;
    }
    return ReadMsgs(call.hold, ChannelID, pMsg, pNumMsgs, Timeout);
}

QSIM_EXPORT int32_t PTAPI PassThruWriteMsgs(uint32_t ChannelID, PASSTHRU_MSG* pMsg, uint32_t* pNumMsgs,
                                            uint32_t Timeout) {
    Call call("PassThruWriteMsgs");
    if (call.Injected()) {
        if (pNumMsgs) *pNumMsgs = 0;  // a failed call took nothing
        return call.status;
    }
    return WriteMsgs(call.hold, ChannelID, pMsg, pNumMsgs, Timeout);
}

QSIM_EXPORT int32_t PTAPI PassThruStartPeriodicMsg(uint32_t ChannelID, PASSTHRU_MSG* pMsg, uint32_t* pMsgID,
                                                   uint32_t TimeInterval) {
    Call call("PassThruStartPeriodicMsg");
    if (call.Injected()) return call.status;
    if (!pMsg || !pMsgID) return Fail(ERR_NULL_PARAMETER, "pMsg or pMsgID is NULL");
    Channel* ch = FindChannel(ChannelID);
    if (!ch) return Fail(ERR_INVALID_CHANNEL_ID, "No open channel has this ChannelID");
    return StartPeriodic(*ch, *pMsg, TimeInterval, pMsgID);
}

QSIM_EXPORT int32_t PTAPI PassThruStopPeriodicMsg(uint32_t ChannelID, uint32_t MsgID) {
    Call call("PassThruStopPeriodicMsg");
    if (call.Injected()) return call.status;
    Channel* ch = FindChannel(ChannelID);
    if (!ch) return Fail(ERR_INVALID_CHANNEL_ID, "No open channel has this ChannelID");
    return StopPeriodic(*ch, MsgID);
}

QSIM_EXPORT int32_t PTAPI PassThruStartMsgFilter(uint32_t ChannelID, uint32_t FilterType, PASSTHRU_MSG* pMaskMsg,
                                                 PASSTHRU_MSG* pPatternMsg, PASSTHRU_MSG* pFlowControlMsg,
                                                 uint32_t* pFilterID) {
    Call call("PassThruStartMsgFilter");
    if (call.Injected()) return call.status;
    Channel* ch = FindChannel(ChannelID);
    if (!ch) return Fail(ERR_INVALID_CHANNEL_ID, "No open channel has this ChannelID");
    return AddFilter(*ch, FilterType, pMaskMsg, pPatternMsg, pFlowControlMsg, pFilterID);
}

QSIM_EXPORT int32_t PTAPI PassThruStopMsgFilter(uint32_t ChannelID, uint32_t FilterID) {
    Call call("PassThruStopMsgFilter");
    if (call.Injected()) return call.status;
    Channel* ch = FindChannel(ChannelID);
    if (!ch) return Fail(ERR_INVALID_CHANNEL_ID, "No open channel has this ChannelID");
    return RemoveFilter(*ch, FilterID);
}

QSIM_EXPORT int32_t PTAPI PassThruSetProgrammingVoltage(uint32_t DeviceID, uint32_t PinNumber, uint32_t Voltage) {
    Call call("PassThruSetProgrammingVoltage");
    if (call.Injected()) return call.status;
    return SetProgrammingVoltage(DeviceID, PinNumber, Voltage);
}

QSIM_EXPORT int32_t PTAPI PassThruReadVersion(uint32_t DeviceID, char* pFirmwareVersion, char* pDllVersion,
                                              char* pApiVersion) {
    Call call("PassThruReadVersion");
    if (call.Injected()) return call.status;
    if (!pFirmwareVersion || !pDllVersion || !pApiVersion) return Fail(ERR_NULL_PARAMETER, "A version buffer is NULL");
    if (!FindDevice(DeviceID)) return Fail(ERR_INVALID_DEVICE_ID, "No open device has this DeviceID");
    Vehicle& v = V();
    CopyText(pFirmwareVersion, v.firmwareVersion);
    CopyText(pDllVersion, v.dllVersion);
    CopyText(pApiVersion, v.apiVersion);
    return STATUS_NOERROR;
}

QSIM_EXPORT int32_t PTAPI PassThruGetLastError(char* pErrorDescription) {
    Call call("PassThruGetLastError");
    if (call.Injected()) return call.status;
    if (!pErrorDescription) return ERR_NULL_PARAMETER;  // keeps the text of the error it would describe
    std::snprintf(pErrorDescription, 80, "%s", LastErrorText());
    return STATUS_NOERROR;
}

#if !defined(QSIM_VARIANT_BROKEN)
QSIM_EXPORT int32_t PTAPI PassThruIoctl(uint32_t ChannelID, uint32_t IoctlID, void* pInput, void* pOutput) {
    Call call("PassThruIoctl");
    if (call.Injected()) return call.status;
    return Ioctl(ChannelID, IoctlID, pInput, pOutput);
}
#endif

#if defined(QSIM_VARIANT_FULL)
QSIM_EXPORT int32_t PTAPI PassThruReadIPSetup(uint32_t DeviceID, char* pText1, char* pText2, char* pFirmwareVersion,
                                              char* pDllVersion, char* pApiVersion) {
    Call call("PassThruReadIPSetup");
    if (call.Injected()) return call.status;
    if (!pText1 || !pText2 || !pFirmwareVersion || !pDllVersion || !pApiVersion)
        return Fail(ERR_NULL_PARAMETER, "A text buffer is NULL");
    if (!FindDevice(DeviceID)) return Fail(ERR_INVALID_DEVICE_ID, "No open device has this DeviceID");
    Vehicle& v = V();
    CopyText(pText1, v.ipText1);
    CopyText(pText2, v.ipText2);
    CopyText(pFirmwareVersion, v.firmwareVersion);
    CopyText(pDllVersion, v.dllVersion);
    CopyText(pApiVersion, v.apiVersion);
    return STATUS_NOERROR;
}

QSIM_EXPORT int32_t PTAPI PassThruGetNextVoxtra(void* p1, void* p2, void* p3) {
    Call call("PassThruGetNextVoxtra");
    if (call.Injected()) return call.status;
    return V().noAdapter ? 1 : 0;
}
#endif
