/*
 * Checks the resource bundle against the names the code asks for. Each key from
 * resources::stringKeys must have non-empty text in both the "ko" and "en" tables, and the two
 * tables must hold the same keys. Each name from resources::imageNames must have an .svg or .png
 * file, and each SVG must load. Further tests check that lookup follows the preferred language,
 * that resourcesDirectory finds the copy beside the executable, and that the packaged settings
 * example parses. readTable reads from the source tree (OLVEX_SOURCE_RESOURCES), not from the
 * installed bundle.
 */
#include "platform/LocalizedStrings.h"
#include "resources/ResourceNames.h"

#include <QGuiApplication>
#include <QSvgRenderer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

namespace {

nlohmann::json readTable(const std::string& language) {
    const std::string path = std::string(OLVEX_SOURCE_RESOURCES) + "/strings/" + language + ".json";
    std::ifstream in(path);
    // A missing file is recorded as a failure here but the test goes on; parsing the empty stream
    // then yields a non-object, which callers catch with their is_object assertions.
    EXPECT_TRUE(in.good()) << path;
    // With exceptions off, malformed JSON returns a discarded value instead of throwing, so a
    // broken table fails an assertion rather than aborting the whole test program.
    return nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
}

TEST(Resources, EveryStringKeyHasTextInBothTables) {
    for (const char* language : {"ko", "en"}) {
        SCOPED_TRACE(language);
        const nlohmann::json table = readTable(language);
        ASSERT_TRUE(table.is_object());
        for (std::string_view key : resources::stringKeys()) {
            const auto it = table.find(std::string(key));
            // ASSERT rather than EXPECT, because dereferencing the end iterator on the next line
            // would be undefined.
            ASSERT_NE(it, table.end()) << "missing key " << key;
            ASSERT_TRUE(it->is_string()) << key;
            // A key that is present but holds "" still fails, since an empty text would show
            // nothing in the interface.
            EXPECT_FALSE(it->get<std::string>().empty()) << key;
        }
    }
}

TEST(Resources, BothTablesHoldTheSameKeys) {
    const nlohmann::json koTable = readTable("ko");
    const nlohmann::json enTable = readTable("en");
    ASSERT_TRUE(koTable.is_object());
    ASSERT_TRUE(enTable.is_object());
    std::set<std::string> ko, en;
    for (const auto& [key, value] : koTable.items())
        ko.insert(key);
    for (const auto& [key, value] : enTable.items())
        en.insert(key);
    // The comparison ignores key order, and a key that exists in only one table makes the sets
    // differ.
    EXPECT_EQ(ko, en);
}

TEST(Resources, LookupFollowsFirstPreferredLanguage) {
    // A region-qualified tag such as "ko-KR" is expected to select the "ko" table.
    platform::setPreferredLanguagesForTesting({"ko-KR"});
    EXPECT_EQ(platform::localizedString("ZQ_MESSAGE_OK"), "확인");
    platform::setPreferredLanguagesForTesting({"en-US"});
    EXPECT_EQ(platform::localizedString("ZQ_MESSAGE_OK"), "OK");
    // Clears the forced list so later tests do not run under "en-US".
    platform::setPreferredLanguagesForTesting({});
}

TEST(Resources, EveryImageNameIsAValidAsset) {
    // Qt requires argc and argv to stay valid for as long as the application object lives, so they
    // are static; QSvgRenderer needs that application object to exist.
    static int argc = 1;
    static char name[] = "resources-test";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    const std::filesystem::path folder = std::string(OLVEX_SOURCE_RESOURCES) + "/images";
    for (std::string_view image : resources::imageNames()) {
        SCOPED_TRACE(std::string(image));
        const auto svg = folder / (std::string(image) + ".svg");
        const auto png = folder / (std::string(image) + ".png");
        // Either format is enough, but only SVGs are checked further; a PNG only has to exist.
        ASSERT_TRUE(std::filesystem::is_regular_file(svg) || std::filesystem::is_regular_file(png));
        if (std::filesystem::is_regular_file(svg)) {
            QSvgRenderer renderer(QString::fromStdString(svg.string()));
            EXPECT_TRUE(renderer.isValid());
            // A zero or negative default size fails, because such an image could not be drawn at
            // its natural size.
            EXPECT_FALSE(renderer.defaultSize().isEmpty());
        }
    }
}

TEST(Resources, ListNamesTheFormsTheWindowsAskFor) {
    // Duplicate names collapse in the set, so this test checks only that each required name is
    // listed, not that it is listed once.
    const std::set<std::string_view> names(resources::imageNames().begin(), resources::imageNames().end());
    for (const char* required : {"pencil_pressed",
                                 "thickness1_pressed",
                                 "color_red_pressed",
                                 "pencil_selected",
                                 "color_cyan_normal",
                                 "login_btn_connect_kr",
                                 "login_btn_cancel_en",
                                 "chat_btn_send_normal_en",
                                 "messagebox_info",
                                 "messagebox_caution",
                                 "cursor_draw_pen",
                                 "cursor_draw_eraser",
                                 "transfer_normal_drag",
                                 "white",
                                 "note_sb_disabled",
                                 "note_sharescreen_checked",
                                 "btn_upscreen_checked",
                                 "btn_sharescreen_disabled",
                                 "mode_whiteboard_selected",
                                 "blend_type_selected",
                                 "save_normal",
                                 "erase_all_selected"})
        EXPECT_EQ(names.count(required), 1u) << required;
    const std::set<std::string_view> keys(resources::stringKeys().begin(), resources::stringKeys().end());
    for (const char* required :
         {"ZQ_MESSAGE_OK", "ZQ_NOTICE_TITLE", "ZQ_ALERT_SERVER_DISCONNECTED", "ZQ_VALIDATION_CHECK_SLOT",
          "notice_msg_title", "connection_failed", "webcode_1", "webcode_4", "rs_errorcode_5_1",
          "rs_errorcode_5_2", "rs_errorcode_6", "rs_errorcode_7", "ZQ_WRITING_TOOL", "ZQ_VALIDATION_MAX_512"})
        EXPECT_EQ(keys.count(required), 1u) << required;
}

// The program reads its bundle from beside its own executable (here the test program's, in the build
// tree), never from the source tree it was built from: a moved or installed program finds its own.
TEST(Resources, BundleIsFoundFromTheExecutableNotTheSourceTree) {
    const std::filesystem::path found = platform::resourcesDirectory();
    // Asserted first, because canonical() on an empty path would throw.
    ASSERT_FALSE(found.empty());
    const std::filesystem::path sources = std::filesystem::canonical(OLVEX_SOURCE_RESOURCES);
    EXPECT_NE(std::filesystem::canonical(found), sources);
    EXPECT_EQ(found.filename(), "olvex-student");
    EXPECT_TRUE(std::filesystem::is_regular_file(found / "strings" / "en.json"));
    EXPECT_TRUE(std::filesystem::is_regular_file(found / "images" / "messagebox_info.svg"));
}

} // namespace

namespace {

// The commented example of the system-wide settings file the package ships: JSON once its comments
// are skipped (as the settings suite reads it), every value a text, the lookup's address among them.
// An administrator who uncomments its student lines, as it says, still has a file that parses.
TEST(Resources, TheSystemSettingsExampleIsJsonWithCommentsOfTexts) {
    std::ifstream in(std::string(OLVEX_SOURCE_PACKAGING) + "/group.olvex.student.json.example");
    ASSERT_TRUE(in.good());
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string uncommented;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Only lines whose first non-space text is `// "` are uncommented: erasing three
        // characters turns `  // "key": "v",` into `  "key": "v",`. Any other comment line stays a
        // comment.
        const auto quoted = line.find("// \"");
        if (quoted != std::string::npos && line.find_first_not_of(' ') == quoted)
            line.erase(quoted, 3);
        uncommented += line + "\n";
    }
    // The file as shipped and its uncommented form must each pass the same checks.
    for (const std::string* variant : std::initializer_list<const std::string*>{&text, &uncommented}) {
        const nlohmann::json example = nlohmann::json::parse(*variant, nullptr, /*allow_exceptions=*/false,
                                                             /*ignore_comments=*/true);
        ASSERT_TRUE(example.is_object()) << *variant;
        for (const auto& [key, value] : example.items())
            EXPECT_TRUE(value.is_string()) << key;
        ASSERT_TRUE(example.contains("macOS-lookupBaseURL"));
        EXPECT_EQ(example["macOS-lookupBaseURL"].get<std::string>().rfind("https://", 0), 0u);
    }
    // Once uncommented, the example must hold exactly four keys, and that count includes the
    // entries that were commented out in the shipped file.
    EXPECT_EQ(nlohmann::json::parse(uncommented, nullptr, false, true).size(), 4u);
}

} // namespace
