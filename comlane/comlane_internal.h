// comlane's own state and port scan, shared by the library's sources and by
// the tests, which link the static build of the same sources. Nothing here is
// exported from libcomlane.so: that library exports the link family only.
#ifndef COMLANE_COMLANE_INTERNAL_H
#define COMLANE_COMLANE_INTERNAL_H

#include "lk/baud_rates.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace comlane {

constexpr int PORT_TABLE_SIZE = 50;
constexpr int TEXT_FIELD_SIZE = 256;
// A port name leaves room for the "~" and the terminator in a 256-byte
// product string buffer.
constexpr int PORT_NAME_MAX = 254;
constexpr uint32_t DEFAULT_BAUD_RATE = pw::kDefaultBaudRate;
// The count of a system too old to be scanned (Windows before version 5);
// LK_GetNumDevices passes it on as the device count.
constexpr int PORT_COUNT_UNKNOWN = -1;

struct PortRecord {
    char devicePath[TEXT_FIELD_SIZE];        // sysfs path of the device behind the port;
                                             // Windows: its device interface path
                                             // (a named port: its node)
    char portName[TEXT_FIELD_SIZE];          // e.g. ttyUSB0, pts/3; Windows: COM3
    char friendlyName[TEXT_FIELD_SIZE];      // e.g. "FT232R USB UART (ttyUSB0)",
                                             // "Named port (/dev/pts/3)"
    int32_t isUsb;                           // 1 when the device sits on a USB bus
                                             // (Windows: its location begins "USB")
    char deviceDescription[TEXT_FIELD_SIZE]; // the driver's name, e.g. ftdi_sio;
                                             // Windows: the device description;
                                             // "named port"
};

// TEXT into a record's FIELD, cut to fit and terminated.
inline void CopyText(char (&field)[TEXT_FIELD_SIZE], const std::string& text) {
    std::snprintf(field, sizeof field, "%s", text.c_str());
}

// Process-wide state; callers serialise all calls.
extern PortRecord portTable[PORT_TABLE_SIZE];
extern int32_t portCount;
extern uint32_t baudRate;

// Where the scan looks: the sysfs tree (default "/sys") and the device folder
// that holds the port nodes (default "/dev"). Tests point both at a fake tree.
void SetScanRoots(const std::string& sysRoot, const std::string& devRoot);

// Back to the state the library has when it is loaded: empty table, count 0,
// 115200 baud. The scan roots stay as they are.
void ResetState();

// Fills TABLE from position 0 with the qualifying ports (Linux: in name
// order; Windows: in the order SetupAPI lists them), then the ports named in
// COMLANE_PORTS (named_ports.h), and sets STORED to how many it stored (at
// most PORT_TABLE_SIZE). On Windows before version 5 STORED is
// PORT_COUNT_UNKNOWN and TABLE is not touched; Linux never reports it. False,
// with ERROR set, when the port registry cannot be read; entries stored
// before the failure stay.
bool enumeratePorts(PortRecord* table, int& stored, std::string& error);

// Name order that reads digit runs as numbers: ttyS2 before ttyS10.
bool NaturalLess(const std::string& a, const std::string& b);

// The path LK_Open opens for a port name: the name inside the device folder
// (ttyUSB0, pts/3).
std::string PortDevicePath(const char* portName);

} // namespace comlane

#endif // COMLANE_COMLANE_INTERNAL_H
