#pragma once

// Where the unit a front end drives is: zorvictl's --simulate, --real and --port, the INDI
// driver's stored or entered port.
enum class UnitSource {
    Simulated,   // our simulator, for the length of the run
    StoredPort,  // a real unit at the port kept in the settings file
    NamedPort,   // a real unit at a port the user named, stored once a link through it worked
};
