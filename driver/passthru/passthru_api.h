// The table of bound J2534 entry points through which the driver calls the
// adapter's PassThru library. While no library is loaded the required entries
// are stubs that log and return 255; the optional ones are absent (nullptr).
#pragma once

#include "quarlex_j2534.h"

struct PassThruApi {
    PTOPEN PassThruOpen;
    PTCLOSE PassThruClose;
    PTCONNECT PassThruConnect;
    PTDISCONNECT PassThruDisconnect;
    PTREADMSGS PassThruReadMsgs;
    PTWRITEMSGS PassThruWriteMsgs;
    PTSTARTPERIODICMSG PassThruStartPeriodicMsg;
    PTSTOPPERIODICMSG PassThruStopPeriodicMsg;
    PTSTARTMSGFILTER PassThruStartMsgFilter;
    PTSTOPMSGFILTER PassThruStopMsgFilter;
    PTSETPROGRAMMINGVOLTAGE PassThruSetProgrammingVoltage;
    PTREADVERSION PassThruReadVersion;
    PTGETLASTERROR PassThruGetLastError;
    PTIOCTL PassThruIoctl;
    PTREADIPSETUP PassThruReadIPSetup;      // optional
    PTGETNEXTVOXTRA PassThruGetNextVoxtra;  // optional
};

// The driver's one table (worker thread only). Tests may fill it with fakes.
extern PassThruApi PassThru;
