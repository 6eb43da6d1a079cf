/*
 * Looks up user-facing texts by key in JSON string tables. The first preferred language, taken
 * from a test override or else from LANGUAGE and the locale variables, picks the table: Korean
 * when it starts with "ko", English otherwise. Tables live under the resources folder, which is
 * found on the first use of the shared State by walking up from the running executable. Each table
 * is loaded once, on first lookup, and cached under the State mutex; setResourcesDirectory empties
 * the cache so that the next lookups read from the new folder.
 */
#include "platform/LocalizedStrings.h"

#include "platform/Log.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

namespace platform {
namespace {

constexpr const char* kStringsFolder = "strings";
constexpr const char* kKoreanTable = "ko";
constexpr const char* kEnglishTable = "en";
constexpr const char* kFallbackLanguage = "en";
// The tables are a few hundred texts; anything past this is not a table of ours.
constexpr std::streamoff kMaxTableBytes = 4 * 1024 * 1024;
// The bundle's place below a prefix, as `cmake --install` lays it out and the build tree mirrors.
constexpr const char* kBundleFolder = "share/olvex-student";
// The executable sits in the prefix's bin/ (the build tree's app/); test programs of the build tree
// sit up to two folders deeper.
constexpr int kMaxFoldersUp = 3;
// When this link cannot be read, ownExecutable gives "" and no bundle is searched for.
constexpr const char* kOwnExecutable = "/proc/self/exe";

std::string ownExecutable() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink(kOwnExecutable, error);
    return error ? std::string() : executable.string();
}

// The bundle folders below the prefixes that may hold the executable, nearest first.
std::vector<std::filesystem::path> bundleCandidates(const std::string& executable) {
    std::vector<std::filesystem::path> candidates;
    // For /usr/bin/app the prefix starts at /usr/bin: pass 0 adds /usr/share/olvex-student, pass 1
    // adds /share/olvex-student, and pass 2 finds / again and stops.
    std::filesystem::path prefix = std::filesystem::path(executable).parent_path();
    for (int up = 0; up < kMaxFoldersUp && !prefix.empty(); ++up) {
        prefix = prefix.parent_path();
        // The root's parent is the root itself: it is looked at once.
        if (!candidates.empty() && candidates.back() == prefix / kBundleFolder)
            break;
        candidates.push_back(prefix / kBundleFolder);
    }
    return candidates;
}

std::string defaultResourcesDirectory() {
    const std::string executable = ownExecutable();
    // An unreadable executable path skips the search, so resources stays "" and tables are looked
    // for under "/strings".
    const std::string found = executable.empty() ? std::string() : findResourcesDirectory(executable);
    if (found.empty())
        logf("[ZQ]No bundle resources (%s) near the executable.", kBundleFolder);
    return found;
}

using Table = std::map<std::string, std::string>;

struct State {
    std::mutex mutex;
    // Computed once, when state() first constructs the State; a later setResourcesDirectory
    // replaces it.
    std::string resources = defaultResourcesDirectory();
    std::vector<std::string> languagesOverride;
    // A table that failed to load is cached empty too, so a missing file is not read again until
    // setResourcesDirectory clears the cache.
    std::map<std::string, Table> tables; // by table name, loaded on first use
};

State& state() {
    static State s;
    return s;
}

// "ko_KR.UTF-8" -> "ko-KR", "en_US.ISO-8859-1@euro" -> "en-US", "C"/"POSIX" -> "en".
std::string languageFromLocale(std::string locale) {
    // With no '.' or '@' the whole text is kept, because find_first_of gives npos.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return kFallbackLanguage;
    for (char& c : locale) {
        if (c == '_')
            c = '-';
    }
    return locale;
}

Table loadTable(const std::string& path) {
    Table table;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        logf("[ZQ]string table %s is missing", path.c_str());
        return table;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    // tellg gives -1 when the stream cannot report a position, which the size < 0 test catches.
    if (size < 0 || size > kMaxTableBytes) {
        logf("[ZQ]string table %s is unreadable or too large", path.c_str());
        return table;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // With exceptions off, malformed text gives a discarded value instead of throwing.
    const nlohmann::json root = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded() || !root.is_object()) {
        logf("[ZQ]string table %s is not a JSON object of texts", path.c_str());
        return table;
    }
    // A non-text value drops only its own key; the other keys are still kept.
    for (const auto& [key, value] : root.items()) {
        if (value.is_string())
            table.emplace(key, value.get<std::string>());
        else
            logf("[ZQ]string table %s: key %s is not a text", path.c_str(), key.c_str());
    }
    return table;
}

} // namespace

std::vector<std::string> preferredLanguages() {
    {
        // Only the override is read under the lock; the environment is read after it is released.
        std::lock_guard<std::mutex> lock(state().mutex);
        if (!state().languagesOverride.empty())
            return state().languagesOverride;
    }
    // The gettext order: LANGUAGE (a colon-separated list), then the first locale variable set.
    std::vector<std::string> languages;
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string rest = list;
        // Using <= processes the segment after the last colon, and empty segments are skipped:
        // "ko::en" gives ["ko", "en"].
        for (std::size_t start = 0; start <= rest.size();) {
            const std::size_t colon = std::min(rest.find(':', start), rest.size());
            if (colon > start)
                languages.push_back(languageFromLocale(rest.substr(start, colon - start)));
            start = colon + 1;
        }
    }
    if (languages.empty()) {
        // Only the first non-empty variable counts, and only when LANGUAGE gave no entries.
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            if (const char* value = std::getenv(variable); value && *value) {
                languages.push_back(languageFromLocale(value));
                break;
            }
        }
    }
    if (languages.empty())
        languages.push_back(kFallbackLanguage);
    return languages;
}

std::string firstPreferredLanguage() {
    // front() has an element to return because preferredLanguages always adds the fallback when it
    // finds nothing.
    return preferredLanguages().front();
}

void setPreferredLanguagesForTesting(std::vector<std::string> languages) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().languagesOverride = std::move(languages);
}

std::string findResourcesDirectory(const std::string& executable) {
    for (const std::filesystem::path& bundle : bundleCandidates(executable)) {
        std::error_code error;
        // The error_code overload does not throw; a candidate counts only when it has a strings
        // folder.
        if (std::filesystem::is_directory(bundle / kStringsFolder, error))
            return bundle.string();
    }
    return {};
}

std::vector<std::string> resourcesSearchPlaces() {
    std::vector<std::string> places;
    // Every candidate is listed, whether or not it exists.
    for (const std::filesystem::path& bundle : bundleCandidates(ownExecutable()))
        places.push_back(bundle.string());
    return places;
}

std::string resourcesDirectory() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().resources;
}

void setResourcesDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().resources = path;
    state().tables.clear();
}

std::string localizedString(const std::string& key) {
    const std::string language = firstPreferredLanguage();
    // rfind at position 0 checks for a prefix, so "ko", "ko-KR" and "kor" all pick the Korean
    // table.
    const std::string tableName = language.rfind("ko", 0) == 0 ? kKoreanTable : kEnglishTable;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        auto found = state().tables.find(tableName);
        if (found == state().tables.end()) {
            // For example, resources "/opt/share/olvex-student" and the Korean table give
            // "/opt/share/olvex-student/strings/ko.json".
            const std::string path = state().resources + "/" + kStringsFolder + "/" + tableName + ".json";
            // The file is read while the lock is held, so other lookups wait for it.
            found = state().tables.emplace(tableName, loadTable(path)).first;
        }
        auto text = found->second.find(key);
        if (text != found->second.end())
            return text->second;
    }
    // Every lookup of a missing key logs again; this happens after the lock is released.
    logf("[ZQ]no localized text for key %s", key.c_str());
    return "";
}

} // namespace platform
