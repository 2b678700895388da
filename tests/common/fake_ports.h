// A fake sysfs tree and device folder in a temporary directory, for comlane's
// port scan. While it lives, comlane looks at it instead of /sys and /dev.
#ifndef TESTS_COMMON_FAKE_PORTS_H
#define TESTS_COMMON_FAKE_PORTS_H

#include "comlane_internal.h"
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace comlanetest {

namespace fs = std::filesystem;

class FakePorts {
  public:
    FakePorts() {
        fs::create_directories(sys() / "class/tty");
        fs::create_directories(sys() / "devices");
        fs::create_directories(dev());
        comlane::SetScanRoots(sys().string(), dev().string());
    }
    ~FakePorts() { comlane::SetScanRoots("/sys", "/dev"); }
    FakePorts(const FakePorts&) = delete;
    FakePorts& operator=(const FakePorts&) = delete;

    fs::path root() const { return root_; }
    fs::path sys() const { return root_ / "sys"; }
    fs::path dev() const { return root_ / "dev"; }

    // A device folder at sys/devices/PATH, bound to DRIVER (if any) and
    // belonging to SUBSYSTEM (if any). Returns its path.
    fs::path device(const std::string& path, const std::string& driver = "",
                    const std::string& subsystem = "") {
        fs::path folder = sys() / "devices" / path;
        fs::create_directories(folder);
        std::string bus = subsystem.empty() ? "platform" : subsystem;
        if (!driver.empty()) {
            fs::path target = sys() / "bus" / bus / "drivers" / driver;
            fs::create_directories(target);
            relink(target, folder / "driver");
        }
        if (!subsystem.empty()) {
            fs::path target = sys() / "bus" / subsystem;
            fs::create_directories(target);
            relink(target, folder / "subsystem");
        }
        return folder;
    }

    void attribute(const fs::path& folder, const std::string& name, const std::string& value) {
        std::ofstream(folder / name) << value << "\n";
    }

    // A class/tty entry NAME whose device link leads to DEVICE (none when
    // empty), with a /dev node: a link to NODE_TARGET, or a plain file.
    void tty(const std::string& name, const fs::path& device, const std::string& nodeTarget = "") {
        fs::path entry = sys() / "class/tty" / name;
        fs::create_directories(entry);
        if (!device.empty()) {
            relink(device, entry / "device");
        }
        if (nodeTarget.empty()) {
            std::ofstream(dev() / name) << "";
        } else {
            relink(nodeTarget, dev() / name);
        }
    }

    // A USB device (hub or function) at sys/devices/PATH, with a vendor id
    // and PRODUCT as its product string (none when empty).
    fs::path usbDevice(const std::string& path, const std::string& product) {
        fs::path folder = device(path, "usb", "usb");
        attribute(folder, "idVendor", "0403");
        if (!product.empty()) {
            attribute(folder, "product", product);
        }
        return folder;
    }

    // A USB serial converter: usb bus, hub port device with a product
    // string, its interface, and the ttyUSB port device bound to DRIVER.
    fs::path usbSerial(const std::string& name, const std::string& product,
                       const std::string& driver, const std::string& nodeTarget = "") {
        std::string bus = "pci0000:00/0000:00:14.0/usb1";
        usbDevice(bus, "xHCI Host Controller");
        std::string port = bus + "/1-" + name;
        usbDevice(port, product);
        std::string interface = port + "/1-" + name + ":1.0";
        device(interface, driver, "usb");
        fs::path serial = device(interface + "/" + name, driver, "usb-serial");
        tty(name, serial, nodeTarget);
        return serial;
    }

  private:
    static void relink(const fs::path& target, const fs::path& link) {
        std::error_code ignored;
        fs::remove(link, ignored);
        fs::create_symlink(target, link);
    }

    testutil::TempDir folder_{"comlane"};
    const fs::path root_ = folder_.path();
};

} // namespace comlanetest

#endif // TESTS_COMMON_FAKE_PORTS_H
