/*
 * Checks the made-up device descriptions for Android and iPhone: fixed names where the value is
 * known, and patterns for the generated identifiers. Each identifier is compared with that of a
 * second call, so the factories must generate new ones instead of returning a constant.
 */
#include <gtest/gtest.h>

#include <regex>

#include "platform/device.h"

namespace {

TEST(DeviceTest, AndroidLooksLikeAPhone) {
    const pf::DeviceInfo d = pf::DeviceInfo::android();
    EXPECT_EQ(d.platformName, "Android");
    EXPECT_FALSE(d.model.empty());
    EXPECT_FALSE(d.platformVersion.empty());
    EXPECT_EQ(d.environment, "device");
    EXPECT_FALSE(d.isSimulator());
    EXPECT_TRUE(std::regex_match(d.deviceId, std::regex("[0-9a-f]{16}"))) << d.deviceId;
    EXPECT_NE(d.deviceId, pf::DeviceInfo::android().deviceId);
}

TEST(DeviceTest, IPhoneHasVendorAndDeviceIds) {
    const pf::DeviceInfo d = pf::DeviceInfo::iPhone();
    EXPECT_EQ(d.platformName, "iPhone OS");
    EXPECT_EQ(d.model, "iPhone");
    EXPECT_TRUE(std::regex_match(d.platformVersion, std::regex("\\d+\\.\\d+"))) << d.platformVersion;
    // regex_match must cover the whole string, so extra characters fail too; the pattern is an
    // upper-case version 4 UUID.
    EXPECT_TRUE(std::regex_match(
        d.vendorId, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << d.vendorId;
    EXPECT_TRUE(std::regex_match(d.deviceId, std::regex("[0-9a-f]{40}"))) << d.deviceId;
    const pf::DeviceInfo other = pf::DeviceInfo::iPhone();
    EXPECT_NE(d.vendorId, other.vendorId);
    EXPECT_NE(d.deviceId, other.deviceId);
}

}  // namespace
