// The plain GET pages of the server: the share landing page, the LINE
// hand-over page, the ad pages shown in web-view ad slots, and static
// assets from a folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace gameserver::pages {

std::string htmlEscape(std::string_view text);
// Percent-encodes everything but unreserved characters (RFC 3986).
std::string urlEncode(std::string_view text);

std::string schemePage();
// Shows `message` and offers it to LINE ("line://msg/text/...").
std::string linePage(std::string_view message);
// A labelled box filling the web view of ad slot `slot`.
std::string adPage(std::string_view slot);
// True for slot names an ad page accepts (letters, digits, '_' and '-').
bool validSlotName(std::string_view slot);

// A tiny valid PNG served as "/assets/reward.png" when the asset folder has none.
std::string_view builtinRewardPng();

// The file `relative` inside `root`, when it exists and its resolved path
// stays inside `root` (no "..", no symbolic link leading out).
std::optional<std::filesystem::path> resolveAsset(const std::filesystem::path& root,
                                                  std::string_view relative);
std::string contentTypeFor(const std::filesystem::path& file);

}  // namespace gameserver::pages
