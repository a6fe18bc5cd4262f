// QuarlexSerial's registration on POSIX: its JSON registration file
// (j2534/own_registration.h), read for "PORT" and "LISTEN_ONLY".
#include "j2534/own_registration.h"
#include "j2534/serial/serial_registration.h"

namespace qsim {

SerialRegistration ReadSerialRegistration() {
    const LibraryIdentity identity{kSerialLibraryName, kSerialLibraryVendor};
    RegistrationKeys keys;
    if (!FindOwnRegistration(&identity, &keys)) return SerialRegistration{};
    SerialRegistration r;
    r.found = true;
    r.port = keys["PORT"];
    r.listenOnly = ListenOnlyText(keys["LISTEN_ONLY"]);
    return r;
}

}  // namespace qsim
