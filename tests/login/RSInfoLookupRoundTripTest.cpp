// The lookup over real HTTPS on loopback against the scripted lookup service: the agent's request
// line checked byte for byte, scripted answers read back.
#include "login/RSInfoLookup.h"
#include "platform/ManualRunLoop.h"
#include "platform/PlatformTestSupport.h"
#include "platform/UserDefaults.h"
#include "support/HttpsLookupPeer.h"
#include "support/PeerSocket.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <string>
#include <unistd.h>

namespace {

using testsupport::HttpsLookupPeer;

testsupport::Bytes bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

class RSInfoLookupRoundTrip : public testing::Test {
protected:
    void SetUp() override {
        m_home = std::filesystem::temp_directory_path() / ("rsinfo-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_home);
        setenv("XDG_CONFIG_HOME", m_home.c_str(), 1);
        platform::UserDefaults::resetForTesting();
        m_loop.install();
        ASSERT_TRUE(m_peer.start());
    }
    void TearDown() override {
        m_peer.stop();
        platform::UserDefaults::resetForTesting();
        std::filesystem::remove_all(m_home);
    }

    // Runs one lookup against base and answers its outcome.
    std::optional<login::RSInfoOutcome> lookup(const std::string& base, const std::string& teacherId) {
        platform::UserDefaults::suite()->setString(login::kLookupBaseURLKey, base);
        std::optional<login::RSInfoOutcome> outcome;
        login::RSInfoLookup lookup;
        EXPECT_TRUE(lookup.getRSInfo(teacherId, [&](const login::RSInfoOutcome& o) {
            EXPECT_TRUE(platform::mainQueue::isMainThread());
            outcome = o;
        }));
        m_loop.runUntil([&] { return outcome.has_value(); }, kWallSeconds);
        return outcome;
    }

    std::vector<std::string> logLinesWith(const std::string& part) {
        std::vector<std::string> lines = m_log.lines();
        lines.erase(
            std::remove_if(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(part) == std::string::npos; }),
            lines.end());
        return lines;
    }

    static constexpr double kWallSeconds = 20.0;
    platform::testing::LogCapture m_log;
    std::filesystem::path m_home;
    platform::ManualRunLoop m_loop;
    HttpsLookupPeer m_peer;
};

TEST_F(RSInfoLookupRoundTrip, SendsTheQueryAndReadsTheRelayAddress) {
    m_peer.setResponse(HttpsLookupPeer::kStatusOk,
                       bytesOf("\r\nresult:true\r\ncode:0\r\nrsip:10.20.30.40\r\nrsport:7001\r\n"));
    const auto outcome = lookup(m_peer.baseUrl(), "teacher01");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, login::RSInfoStatus::Found);
    EXPECT_EQ(outcome->result.rsip, "10.20.30.40");
    EXPECT_EQ(outcome->result.rsport, 7001);

    const auto line = m_peer.waitForRequest();
    ASSERT_TRUE(line);
    const std::regex shape(
        "^GET /olvex/rsinfo/checkRsInfo\\.jsp\\?val1=[0-9]+&val2=[0-9a-f]{32}&val3=teacher01 "
        "HTTP/1\\.1$");
    EXPECT_TRUE(std::regex_match(*line, shape)) << *line;
    const auto query = HttpsLookupPeer::parseLookupRequest(*line);
    ASSERT_TRUE(query);
    EXPECT_TRUE(query->tokenMatches) << *line;
}

// Status and body of the service's answer, and the outcome the agent reads from them.
TEST_F(RSInfoLookupRoundTrip, AnswersBecomeOutcomes) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        login::RSInfoStatus expected;
        const char* messageKey;
        const char* message;
    };
    const Case cases[] = {
        // "안녕" in CP949.
        {"korean refusal", HttpsLookupPeer::kStatusOk, "\nresult:false\ncode:3\nmessage:\xBE\xC8\xB3\xE7\n",
         login::RSInfoStatus::Refused, "webcode_3", "\uC548\uB155"},
        {"not found", HttpsLookupPeer::kStatusNotFound, "\nresult:true\ncode:0",
         login::RSInfoStatus::BadAnswer, "webcode_1", ""},
        {"oversized", HttpsLookupPeer::kStatusOk,
         "\n" + std::string(login::ZQURLSession::kMaxBodyBytes + 1, 'x'), login::RSInfoStatus::RequestFailed,
         "", ""},
    };
    for (const Case& c : cases) {
        m_peer.setResponse(c.status, bytesOf(c.body));
        m_loop.advance(1.0); // each answer's line in a second of its own
        const auto outcome = lookup(m_peer.baseUrl(), "t1");
        ASSERT_TRUE(outcome) << c.name;
        EXPECT_EQ(outcome->status, c.expected) << c.name;
        EXPECT_EQ(outcome->messageKey, c.messageKey) << c.name;
        EXPECT_EQ(outcome->result.message, c.message) << c.name;
    }
    // A status other than 200 is logged with the address that answered it.
    EXPECT_EQ(logLinesWith("[ZQ]lookup at " + m_peer.baseUrl() +
                           "/olvex/rsinfo/checkRsInfo.jsp answered HTTP "
                           "status 404")
                  .size(),
              1u);
}

TEST_F(RSInfoLookupRoundTrip, RefusedConnectionAndNonWebSchemeAreRequestErrors) {
    const testsupport::RefusedPort refused;
    const std::string port = std::to_string(refused.port());
    // The failure names the address tried (scheme, host, port, path), never the user part or the
    // query with its token.
    const struct {
        std::string base;
        std::string tried;
    } cases[] = {
        {"https://127.0.0.1:" + port, "https://127.0.0.1:" + port + "/olvex/rsinfo/checkRsInfo.jsp"},
        {"https://admin:s3cret@127.0.0.1:" + port + "/",
         "https://127.0.0.1:" + port + "/olvex/rsinfo/checkRsInfo.jsp"},
        {"file:///etc", "file:///etc/olvex/rsinfo/checkRsInfo.jsp"},
    };
    for (const auto& c : cases) {
        const std::size_t before = logLinesWith("[ZQ]lookup request to " + c.tried + " failed: ").size();
        const auto outcome = lookup(c.base, "t1");
        ASSERT_TRUE(outcome) << c.base;
        EXPECT_EQ(outcome->status, login::RSInfoStatus::RequestFailed) << c.base;
        EXPECT_EQ(logLinesWith("[ZQ]lookup request to " + c.tried + " failed: ").size(), before + 1)
            << c.base;
    }
    EXPECT_TRUE(logLinesWith("s3cret").empty());
    EXPECT_TRUE(logLinesWith("val2=").empty());
}

TEST_F(RSInfoLookupRoundTrip, AnAnswerGoesIntoTheLogAsOneEscapedLine) {
    std::string body = "\nresult:true\ncode:0\nrsip:10.1.2.3\nrsport:7000\n";
    for (int i = 0; i < 200; ++i)
        body +=
            "Dec 12 20:00:0" + std::to_string(i % 10) + " pc olvex-student[42]: [ZQ]Heartbeat failure:3\r\n";
    m_peer.setResponse(HttpsLookupPeer::kStatusOk, bytesOf(body));
    m_loop.advance(1.0); // a second of its own: the answers' lines are held to a few a second
    const auto outcome = lookup(m_peer.baseUrl(), "t1");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, login::RSInfoStatus::Found);
    const auto answers = logLinesWith("strResult: ");
    ASSERT_EQ(answers.size(), 1u);
    const std::string& line = answers[0];
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    EXPECT_EQ(line.rfind("strResult: \\nresult:true\\ncode:0\\nrsip:10.1.2.3\\nrsport:7000\\nDec 12", 0), 0u)
        << line;
    EXPECT_NE(line.find("... (" + std::to_string(body.size()) + " bytes)"), std::string::npos) << line;
    EXPECT_LT(line.size(), 400u);
    // Nothing else of the answer reached the log on a line of its own.
    EXPECT_EQ(logLinesWith("Heartbeat failure").size(), 1u);
}

TEST_F(RSInfoLookupRoundTrip, DestroyingTheLookupCancelsItWithoutCallingBack) {
    m_peer.holdAnswers(true);
    platform::UserDefaults::suite()->setString(login::kLookupBaseURLKey, m_peer.baseUrl());
    bool called = false;
    {
        login::RSInfoLookup lookup;
        ASSERT_TRUE(lookup.getRSInfo("t1", [&](const login::RSInfoOutcome&) { called = true; }));
        EXPECT_FALSE(lookup.getRSInfo("t1", [&](const login::RSInfoOutcome&) { called = true; }));
        bool asked = false;
        m_loop.runUntil(
            [&] {
                asked = asked || !m_peer.requestLines().empty();
                return asked;
            },
            kWallSeconds);
        ASSERT_TRUE(asked);
    }
    m_loop.runUntilIdle();
    EXPECT_FALSE(called);
}

// A school sets the lookup's address once per machine: the login reads it through the settings
// suite, beneath the student's own (absent) value.
TEST_F(RSInfoLookupRoundTrip, TheMachinesBaseURLServesEveryStudentOfIt) {
    const char* inherited = std::getenv("XDG_CONFIG_DIRS");
    const std::string saved = inherited ? inherited : "";
    const std::filesystem::path machine = m_home / "machine";
    std::filesystem::create_directories(machine / "olvex-student");
    std::ofstream(machine / "olvex-student" / "group.olvex.student.json")
        << "// the school's lookup\n{\"" << login::kLookupBaseURLKey << "\": \"" << m_peer.baseUrl()
        << "\"}\n";
    setenv("XDG_CONFIG_DIRS", machine.c_str(), 1);
    platform::UserDefaults::resetForTesting();
    EXPECT_EQ(login::lookupBaseURL(), m_peer.baseUrl());
    m_peer.setResponse(HttpsLookupPeer::kStatusOk,
                       bytesOf("\r\nresult:true\r\ncode:0\r\nrsip:10.0.0.9\r\nrsport:7002\r\n"));
    std::optional<login::RSInfoOutcome> outcome;
    login::RSInfoLookup lookup;
    ASSERT_TRUE(lookup.getRSInfo("teacher01", [&](const login::RSInfoOutcome& o) { outcome = o; }));
    m_loop.runUntil([&] { return outcome.has_value(); }, kWallSeconds);
    inherited ? setenv("XDG_CONFIG_DIRS", saved.c_str(), 1) : unsetenv("XDG_CONFIG_DIRS");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, login::RSInfoStatus::Found);
    EXPECT_EQ(outcome->result.rsip, "10.0.0.9");
}

} // namespace
