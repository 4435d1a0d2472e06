#include "indi/zorviindidome.h"

// libindidriver's own main() and its ISGetProperties/ISNew* entry points reach the driver
// through the devices it knows of; an INDI driver program therefore makes its one device when it
// starts and keeps it until it ends.
static ZorviIndiDome zorviDome;
