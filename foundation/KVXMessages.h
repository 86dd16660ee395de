/*
 * Holds compile-time C strings only, so each name has a single spelling for the side that sends it
 * and the side that matches it; changing a text here changes both.
 */
#pragma once

// Identifiers, the settings-change announcement and the messages between the
// agent and the configuration application.

namespace vantrel::KVXMessages {

inline constexpr const char* kSettingsDomain = "com.veltrax.demo.vantrel";
inline constexpr const char* kAgentIdentifier = "com.veltrax.demo.vantrelmenu";

inline constexpr const char* kDefaultIsChanging = "HostBasedUserDefaultIsChanging";
inline constexpr const char* kKeyKey = "Key";
inline constexpr const char* kValueKey = "Value";
inline constexpr const char* kDomainKey = "Domain";

// The first two message names have the agent identifier as prefix, the following three the
// settings domain.
inline constexpr const char* kShutdown = "com.veltrax.demo.vantrelmenu.shutdown";
inline constexpr const char* kRecreateMenuBar = "com.veltrax.demo.vantrelmenu.recreate-menubar";
inline constexpr const char* kConfigure = "com.veltrax.demo.vantrel.configure";
inline constexpr const char* kOpenPreferences = "com.veltrax.demo.vantrel.openprefs";
inline constexpr const char* kDeactivateItem = "com.veltrax.demo.vantrel.deactivate-item";
inline constexpr const char* kTopicKey = "Topic";

}  // namespace vantrel::KVXMessages
