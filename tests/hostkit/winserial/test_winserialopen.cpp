// The Windows serial service on its own, without the simulated unit: the line settings it
// asks of a COM port, the names it opens, and the answers to every open it refuses.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "hostkit/serialport.h"
#include "hostkit/winlinesettings.h"
#include "hostkit/winserialport.h"
#include "hostkit/winsystem.h"
#include "tests/hostkit/portchecks.h"

namespace {

// Checked by the compiler, so a build whose SerialPort is another type stops here instead of
// running tests on a class the front end does not use.
static_assert(std::is_same_v<SerialPort, WinSerialPort>, "a front end built for Windows holds this port");

const unsigned long baud = 115200;
const SerXInterface::Parity noParity = SerXInterface::ParityNone;

// Everything a line might have been left with by another program.
DCB cookedLine() {
    // Zeroing leaves fBinary off, and the fields set below differ from what the raw line needs, so
    // a setting that make() forgets to overwrite shows up in the checks. Parity is the exception:
    // it already matches in the even row, and fParity is wrong only in the no-parity row.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = 9600;
    dcb.ByteSize = 7;
    dcb.StopBits = TWOSTOPBITS;
    dcb.Parity = EVENPARITY;
    dcb.fParity = TRUE;
    dcb.fOutxCtsFlow = TRUE;
    dcb.fOutxDsrFlow = TRUE;
    dcb.fDsrSensitivity = TRUE;
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
    dcb.fErrorChar = TRUE;
    dcb.fNull = TRUE;
    dcb.fAbortOnError = TRUE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    return dcb;
}

// One row pairs the parity asked for with the byte the DCB must hold; the same byte also decides
// whether fParity is expected on.
struct ParityCase {
    SerXInterface::Parity parity;
    BYTE value;
};

class WinLineSettingsTest : public ::testing::TestWithParam<ParityCase> {};

TEST_P(WinLineSettingsTest, ACookedLineBecomesRaw8BitsOneStopBitWithTheAskedParity) {
    DCB dcb{};
    // The old line goes in and the new one comes out in a separate DCB. A refusal ends the test
    // here, since the fields would then say nothing.
    ASSERT_EQ(WinLineSettings::make(cookedLine(), baud, GetParam().parity, "-DTR_CONTROL 1", dcb), 0);
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    EXPECT_EQ(dcb.BaudRate, baud);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.Parity, GetParam().value);
    EXPECT_EQ(dcb.fParity != 0, GetParam().value != NOPARITY) << "parity checked only when there is one";
    EXPECT_TRUE(dcb.fBinary);
    // No flow control of either kind, nothing dropped or replaced, errors not stopping reads.
    EXPECT_FALSE(dcb.fOutxCtsFlow || dcb.fOutxDsrFlow || dcb.fDsrSensitivity || dcb.fOutX || dcb.fInX);
    EXPECT_FALSE(dcb.fErrorChar || dcb.fNull || dcb.fAbortOnError);
    // The cast gives both sides the same unsigned type; the Windows constant is a plain int.
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
}

INSTANTIATE_TEST_SUITE_P(Parities, WinLineSettingsTest,
                         ::testing::Values(ParityCase{SerXInterface::ParityNone, NOPARITY},
                                           ParityCase{SerXInterface::ParityOdd, ODDPARITY},
                                           ParityCase{SerXInterface::ParityEven, EVENPARITY},
                                           ParityCase{SerXInterface::ParityMark, MARKPARITY},
                                           ParityCase{SerXInterface::ParitySpace, SPACEPARITY}));

TEST(WinLineSettingsDtrTest, DtrFollowsTheRequestAndIsOtherwiseLeftAsItWas) {
    DCB line = cookedLine();
    // DTR starts on, so only a request that is acted on can turn it off. Further down it starts
    // off, where a default of "on" would be caught.
    line.fDtrControl = DTR_CONTROL_ENABLE;
    DCB dcb{};
    ASSERT_EQ(WinLineSettings::make(line, baud, noParity, "-DTR_CONTROL 0", dcb), 0);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    line.fDtrControl = DTR_CONTROL_DISABLE;
    ASSERT_EQ(WinLineSettings::make(line, baud, noParity, "", dcb), 0);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    // A null option string is accepted and counts as no request.
    ASSERT_EQ(WinLineSettings::make(line, baud, noParity, nullptr, dcb), 0);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
}

TEST(WinLineSettingsRatesTest, TheRatesOfThePosixPortAreTakenAndOthersRefused) {
    DCB dcb{};
    for (unsigned long rate : {300UL, 1200UL, 9600UL, 19200UL, 38400UL, 57600UL, 115200UL, 230400UL, 921600UL}) {
        ASSERT_EQ(WinLineSettings::make(cookedLine(), rate, noParity, "", dcb), 0) << rate;
        EXPECT_EQ(dcb.BaudRate, rate);
    }
    // 115201 is one above an accepted rate, so a near miss is refused and not rounded to its
    // neighbour.
    for (unsigned long rate : {0UL, 110UL, 12345UL, 115201UL}) {
        EXPECT_EQ(WinLineSettings::make(cookedLine(), rate, noParity, "", dcb), WinSerialPort::UnsupportedBaudRate)
            << rate;
    }
    // The rate is a good one here, so the refusal can come only from the parity.
    EXPECT_EQ(WinLineSettings::make(cookedLine(), baud, static_cast<SerXInterface::Parity>(9), "", dcb),
              WinSerialPort::UnsupportedParity);
}

TEST(WinSerialPortNameTest, ComPortNamesGoToTheDeviceNamespaceAndOthersAsTheyAre) {
    EXPECT_EQ(WinSerialPort::devicePath("COM3"), "\\\\.\\COM3");
    EXPECT_EQ(WinSerialPort::devicePath("com12"), "\\\\.\\com12");
    // A name that already has the prefix must not get a second one.
    EXPECT_EQ(WinSerialPort::devicePath("\\\\.\\COM3"), "\\\\.\\COM3");
    // Only COM followed by digits and nothing else is prefixed: "COM3:" fails on its colon, "COMX"
    // on its letter.
    for (const char* other : {"COM", "COMX", "COM3:", "C:\\ports\\dome", "NUL"})
        EXPECT_EQ(WinSerialPort::devicePath(other), other);
}

// A file of the test's own in the temporary folder, removed again.
class ScratchFile {
public:
    explicit ScratchFile(const char* name) {
        char folder[MAX_PATH] = {};
        ::GetTempPathA(sizeof folder, folder);
        // GetTempPathA ends the folder with a backslash, so the name is appended directly.
        filePath = std::string(folder) + name;
        HANDLE file = ::CreateFileA(filePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        // The handle is closed at once because the file is created unshared; left open, it would
        // make the test's own open fail as busy.
        if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    }
    // Any handle opened without delete sharing must be closed before this runs, or the file stays
    // behind.
    ~ScratchFile() { ::DeleteFileA(filePath.c_str()); }
    const std::string& path() const { return filePath; }

private:
    std::string filePath;
};

TEST(WinSerialPortOpenTest, RefusedOpensGiveDistinctCodesAndLeaveThePortClosed) {
    const ScratchFile plain("zorvi-not-a-port.txt");
    // The rate and parity are refused before the device is touched, so also for a port that is
    // not there.
    const std::vector<OpenRefusal> cases = {
        {"missing port", "COM198", baud, noParity, WinSerialPort::OpenFailed},
        {"character device that is no port", "NUL", baud, noParity, WinSerialPort::NotATty},
        {"plain file", plain.path(), baud, noParity, WinSerialPort::NotATty},
        {"unsupported rate", "COM198", 12345, noParity, WinSerialPort::UnsupportedBaudRate},
        {"unknown parity", "COM198", baud, static_cast<SerXInterface::Parity>(9), WinSerialPort::UnsupportedParity},
    };
    for (const OpenRefusal& c : cases) {
        // A new port for each case, so no error code or reason carries over from the one before.
        WinSerialPort port;
        expectOpenRefused(port, c);
    }
    WinSerialPort port;
    // Tested apart from the table, whose port names are strings and cannot be null.
    EXPECT_EQ(port.open(nullptr, baud, noParity, ""), WinSerialPort::InvalidArgument);
}

TEST(WinSerialPortOpenTest, AHeldDeviceIsBusyForASecondOpener) {
    // A file opened without sharing is refused to a second opener with a sharing violation,
    // under wine as on Windows; a COM port in use is refused with "access denied" by Windows
    // (wine lets it in, see ComPortTest), and the port takes both the same way.
    const ScratchFile held("zorvi-held-port.txt");
    // Share mode 0 is what makes the file held, and it lasts only while this handle is open, so
    // the handle is closed after the checks.
    HANDLE holder =
        ::CreateFileA(held.path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    WinSerialPort port;
    // A plain file that opens is answered NotATty, as in the test above. PortBusy here shows that
    // the sharing violation is reported before the kind of device is looked at.
    EXPECT_EQ(port.open(held.path().c_str(), baud, noParity, ""), WinSerialPort::PortBusy);
    EXPECT_EQ(port.lastErrorReason(), "port busy: in use by another program");
    EXPECT_FALSE(port.isOpen());
    ::CloseHandle(holder);
}

TEST(WinSerialPortOpenTest, EveryOperationOnAClosedPortAnswersNotOpen) {
    // Never opened, so this covers the state the constructor leaves, not the one after close().
    WinSerialPort port;
    expectEveryOperationAnswersNotOpen(port);
}

TEST(WinSerialPortTraceTest, TheEnvironmentVariableTurnsTheTraceOnAtConstruction) {
    ::_putenv_s("ZORVI_WIRE_TRACE", "1");
    WinSerialPort traced;
    ::_putenv_s("ZORVI_WIRE_TRACE", "0");
    WinSerialPort notTraced;
    ::_putenv_s("ZORVI_WIRE_TRACE", "");
    WinSerialPort unset;
    // The variable has changed twice since this port was built, yet it still traces to stderr: the
    // value is read once, in the constructor.
    EXPECT_EQ(traced.trace(), stderr);
    EXPECT_EQ(notTraced.trace(), nullptr);
    EXPECT_EQ(unset.trace(), nullptr);
}

TEST(WinSystemMessageTest, TheSystemsWordsReadAfterAColon) {
    const std::string words = WinSystem::message(ERROR_FILE_NOT_FOUND);
    // back() on an empty string is undefined, so the test must stop here if there are no words.
    ASSERT_FALSE(words.empty());
    // Windows ends its message texts with a full stop and a line break; both have to be cut for
    // the words to fit inside a longer line.
    EXPECT_NE(words.back(), '.');
    EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos);
    // Bit 29 marks application-defined codes, for which the system has no text, so the number
    // itself is given in decimal: 0x20000000 + 0xFFFF = 536870912 + 65535 = 536936447.
    EXPECT_EQ(WinSystem::message(0x2000FFFF), "error 536936447");
}

}  // namespace
