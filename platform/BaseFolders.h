// The user's base folders by the XDG base-directory rules: the settings live under the config
// home (with the machine's defaults beneath them in the config folders), the log file (where no
// system log listens) under the state home. Any thread.
#pragma once

#include <string>
#include <vector>

namespace platform {

// $XDG_CONFIG_HOME when it is set to an absolute path, else ~/.config.
std::string configHome();
// $XDG_STATE_HOME when it is set to an absolute path, else ~/.local/state.
std::string stateHome();
// The machine's configuration folders, most important first: the absolute entries of the
// colon-separated $XDG_CONFIG_DIRS, or /etc/xdg when it is unset or names none.
std::vector<std::string> configDirs();

} // namespace platform
