// The J1939 addresses a disconnecting client gives up.
#include "driver/connections/disconnect.h"

// No client can hold a J1939 address until the address claim is built: there
// is nothing to give up. The address claim replaces this definition.
int16_t ReleaseAddress(int clientIndex, uint8_t which) { return 0; }
