// The settings suites' files: where a suite is stored, reading one (a user's file that cannot be
// read as settings is renamed aside, a machine's one ignored, either said on the terminal and in
// the log; temp files of writes that were killed are removed) and writing one atomically (temp
// file, fsync, rename). Plain functions; any thread, one write per file at a time (the suite's
// write lock).
#pragma once

#include "platform/SettingsText.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// $XDG_CONFIG_HOME/olvex-student/<suite>.json, ~/.config when unset.
std::string settingsPathForSuite(const std::string& name);
// The machine's defaults of a suite, most important first: olvex-student/<suite>.json in each of
// the configuration folders (configDirs()). Read only: the agent never writes them.
std::vector<std::string> systemSettingsPathsForSuite(const std::string& name);
// Adds the user's file's values to contents; a missing file adds nothing.
void loadSettingsFile(const std::string& path, SettingsContents& contents);
// Adds the values of a machine's file that contents do not hold yet. A file that cannot be read
// as settings is ignored and said, never touched: it belongs to the administrator.
void loadSystemSettingsFile(const std::string& path, SettingsContents& contents);
// True when the file holds contents afterwards.
bool saveSettingsFile(const std::string& path, const SettingsContents& contents);
// The settings files written so far by this process (tests and benchmarks count them).
std::uint64_t settingsFilesWritten();

} // namespace platform
