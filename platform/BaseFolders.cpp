#include "platform/BaseFolders.h"

#include <algorithm>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr const char* kDefaultConfigDirs = "/etc/xdg";

// A relative value is ignored, as the rules ask; HOME unset (a service) falls back to the user
// database, and a user without one to /tmp.
std::string baseFolder(const char* variable, const char* underHome) {
    const char* xdg = std::getenv(variable);
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/" + underHome;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return std::string(pw->pw_dir) + "/" + underHome;
    return std::string("/tmp/") + underHome;
}

} // namespace

std::string configHome() {
    return baseFolder("XDG_CONFIG_HOME", ".config");
}

std::string stateHome() {
    return baseFolder("XDG_STATE_HOME", ".local/state");
}

std::vector<std::string> configDirs() {
    std::vector<std::string> dirs;
    const char* list = std::getenv("XDG_CONFIG_DIRS");
    const std::string text = list ? list : "";
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t colon = std::min(text.find(':', start), text.size());
        // Relative entries are invalid by the rules and ignored, as for the homes.
        if (colon > start && text[start] == '/')
            dirs.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    if (dirs.empty())
        dirs.emplace_back(kDefaultConfigDirs);
    return dirs;
}

} // namespace platform
