// What the game learns about the device. Settable so tests cover both
// platforms; the desktop build emulates a phone ("Android" by default).
#pragma once

#include <string>

namespace pf {

struct DeviceInfo {
    std::string platformName = "Android";  // "Android" or "iPhone OS"
    std::string model = "Pixel 7";
    std::string platformVersion = "13";
    std::string deviceId;                  // platform's device identifier
    std::string vendorId;                  // identifier for vendor (iOS)
    std::string environment = "device";    // "device" or "simulator"
    std::string language = "ja";
    std::string locale = "ja_JP";
    double pixelHeight = 2400;
    double pixelWidth = 1080;

    static DeviceInfo android();
    static DeviceInfo iPhone();
    bool isSimulator() const { return environment == "simulator"; }
};

}  // namespace pf
