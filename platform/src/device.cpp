#include "platform/device.h"

#include "platform/crypto.h"

namespace pf {

namespace {

const char kHex[] = "0123456789abcdef";

std::string hexText(std::size_t count) { return crypto::randomText(count, kHex); }

// A random (version 4) UUID in the upper-case form iOS gives its identifiers.
std::string uuid() { return crypto::randomUuid(true); }

}  // namespace

DeviceInfo DeviceInfo::android() {
    DeviceInfo info;
    info.platformName = "Android";
    info.model = "Pixel 7";
    info.platformVersion = "13";
    info.deviceId = hexText(16);  // Android's per-device id: 64 bits in hex
    info.vendorId.clear();
    info.pixelWidth = 1080;
    info.pixelHeight = 2400;
    return info;
}

DeviceInfo DeviceInfo::iPhone() {
    DeviceInfo info;
    info.platformName = "iPhone OS";
    info.model = "iPhone";
    info.platformVersion = "16.0";
    info.vendorId = uuid();
    info.deviceId = hexText(40);  // the 40-hex-digit form of iOS device ids
    info.pixelWidth = 1170;
    info.pixelHeight = 2532;
    return info;
}

}  // namespace pf
