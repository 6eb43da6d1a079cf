// Points the client's configuration at a relay for teacher "teacher01", as a login through the
// lookup leaves it. Test thread, before the client connects.
#pragma once

#include "client/GlobalConfig.h"

#include <cstdint>
#include <string>

namespace testsupport {

inline void useRelayAt(const std::string& host, std::uint16_t port) {
    client::GlobalConfig& config = client::GlobalConfig::shared();
    config.setIsRelayEnabled(true);
    config.setStrTeacherId("teacher01");
    config.setStrRelayIp(host);
    config.setStrRelayPort(std::to_string(port));
}

} // namespace testsupport
