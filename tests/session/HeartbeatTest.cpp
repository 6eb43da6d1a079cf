// Session start and heartbeat on the virtual clock against scripted consoles on loopback: one
// "[PC00003]" per 10 s while the console answers, the lost link reported exactly 30 s after the
// connect when it stays silent, and the relay heartbeat in envelopes. A console whose answers wait
// behind a backlog of its own commands is not taken for a silent one.
#include "support/CaptureFixture.h"
#include "support/ConsolePeer.h"
#include "support/RelayPeer.h"

#include <chrono>
#include <condition_variable>
#include <thread>

namespace session::test {
namespace {

using namespace std::chrono_literals;
// The session runs inside the capture objects, which the shared capture fixture starts.
using streaming::test::CaptureFixture;

class HeartbeatTest : public CaptureFixture {
protected:
    void TearDown() override {
        CaptureFixture::TearDown();
        m_console.reset();
        m_relay.reset();
    }

    void startDirect(bool answers, bool daemon = false) {
        m_console = std::make_unique<testsupport::ConsolePeer>();
        m_console->setHeartbeatAnswers(answers);
        m_console->setFreeSlots(std::nullopt); // the slot check waits on the main clock; not under test here
        ASSERT_TRUE(m_console->start());
        useDirectConsole(m_console->port());
        daemon ? startDaemon() : startProcessor();
        login();
        ASSERT_TRUE(m_console->waitForLinks(1));
        m_client = client::gStudentClient();
        ASSERT_TRUE(m_client);
    }

    // Everything queued on the direct link so far has reached the console: a marker sent after it
    // arrives last, as the link keeps its order. Counts taken after this miss no packet in flight.
    void flushToConsole() {
        capture().session().drainSendQueue();
        ASSERT_TRUE(m_client->sendCommand("[PC00015]flush,5000", client::StudentClient::Link::Direct));
        ASSERT_TRUE(m_console->waitFor("[PC00015]"));
    }

    // Moves the clock to the next tick and lets its packet reach the console.
    void tick() {
        m_loop.advance(kHeartbeatIntervalSeconds);
        capture().session().drainSendQueue();
    }

    // The frames of texts back to back, as a console writes a burst in one write.
    static testsupport::Bytes burstOf(const std::vector<std::string>& texts) {
        testsupport::Bytes burst;
        for (const std::string& text : texts) {
            const testsupport::Bytes framed = testsupport::frame(*testsupport::textBody(text));
            burst.insert(burst.end(), framed.begin(), framed.end());
        }
        return burst;
    }

    // The session still works: "[MV00005]" draws the screen's size, and the link stays.
    void expectSessionAnswers() {
        ASSERT_TRUE(m_console->sendText("[MV00005]"));
        auto size = m_console->waitFor("[PC00004]");
        ASSERT_TRUE(size);
        EXPECT_EQ(size->params(), "1440,900");
        EXPECT_EQ(disconnects(), 0u);
    }

    // Waits (real time, generous) for a backlog of thousands of commands to be handled.
    bool eventuallyAfterBacklog(const std::function<bool()>& predicate) {
        constexpr double kBacklogWaitSeconds = 240.0;
        return m_loop.runUntil(predicate, kBacklogWaitSeconds);
    }

    std::unique_ptr<testsupport::ConsolePeer> m_console;
    std::unique_ptr<testsupport::RelayPeer> m_relay;
    std::shared_ptr<client::StudentClient> m_client;
};

// Holds the receive thread in the first post of one name until released (or destroyed), as a
// handler that takes its time would: the rest of a burst then waits unread in the socket.
class ReceiveGate {
public:
    ReceiveGate(platform::NotificationCenter& center, const std::string& name) : m_center(center) {
        m_token = center.addObserver(name, nullptr, [this](const platform::Notification&) {
            std::unique_lock lock(m_mutex);
            if (m_posts++ == 0) {
                m_held = true;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_released; });
            }
        });
    }
    ~ReceiveGate() {
        release();
        m_center.removeObserver(m_token);
    }
    bool held() {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    std::size_t posts() {
        std::lock_guard lock(m_mutex);
        return m_posts;
    }

private:
    platform::NotificationCenter& m_center;
    platform::ObserverToken m_token = platform::kNoObserver;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_posts = 0;
    bool m_held = false;
    bool m_released = false;
};

TEST_F(HeartbeatTest, AnsweredConsoleGetsOneHeartbeatEveryTenSecondsAndNoDisconnect) {
    startDirect(true);
    EXPECT_EQ(m_handedOver, m_client);
    m_loop.advance(9.9);
    flushToConsole();
    EXPECT_EQ(m_console->count("[PC00003]"), 0u);
    for (std::size_t n = 1; n <= 6; ++n) {
        m_loop.advance(n == 1 ? 0.1 : kHeartbeatIntervalSeconds);
        capture().session().drainSendQueue();
        ASSERT_TRUE(m_console->waitFor("[PC00003]")) << "tick " << n;
        // The answer resets the count before the next tick.
        ASSERT_TRUE(eventually([&] { return m_client->getHeartBeatFailureCnt() == 0; }));
        flushToConsole();
        EXPECT_EQ(m_console->count("[PC00003]"), n);
    }
    EXPECT_EQ(disconnects(), 0u);
}

TEST_F(HeartbeatTest, SilentConsoleIsReportedLostThirtySecondsAfterTheConnect) {
    startDirect(false);
    tick(); // 10 s: the one heartbeat
    ASSERT_TRUE(m_console->waitFor("[PC00003]"));
    tick(); // 20 s: nothing sent
    m_loop.advance(9.9);
    EXPECT_EQ(disconnects(), 0u);
    m_loop.advance(0.1); // 30 s
    capture().session().drainSendQueue();
    ASSERT_EQ(disconnects(), 1u);
    EXPECT_EQ(disconnectSenders()[0], static_cast<const void*>(m_capture.processor.get()));
    EXPECT_EQ(logCount("[ZQ]Heartbeat failure:3"), 1u);
    tick(); // 40 s: counting on, reported once per run of failures
    tick();
    EXPECT_EQ(disconnects(), 1u);
    EXPECT_EQ(m_client->getHeartBeatFailureCnt(), 5);
    flushToConsole();
    EXPECT_EQ(m_console->count("[PC00003]"), 1u);
}

TEST_F(HeartbeatTest, AnAnswerBeforeTheThirdTickPreventsTheDisconnect) {
    startDirect(false);
    tick();
    ASSERT_TRUE(m_console->waitFor("[PC00003]"));
    tick();
    m_loop.advance(5.0);
    ASSERT_TRUE(m_console->sendText("[MV10002]"));
    ASSERT_TRUE(eventually([&] { return m_client->getHeartBeatFailureCnt() == 0; }));
    m_loop.advance(5.0); // 30 s: sends again instead of reporting the link lost
    capture().session().drainSendQueue();
    ASSERT_TRUE(m_console->waitFor("[PC00003]"));
    EXPECT_EQ(disconnects(), 0u);
}

TEST_F(HeartbeatTest, AnswersBehindABurstOfEncodeSizesKeepTheSessionUntilTheBurstIsHandled) {
    constexpr std::size_t kCommands = 20000;
    startDirect(true);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < kCommands; ++i)
        texts.push_back(i % 2 == 0 ? "[MV00265]1920,1080" : "[MV00265]1280,720");
    const testsupport::Bytes burst = burstOf(texts);
    ASSERT_GT(burst.size(), 2000000u);
    ReceiveGate gate(m_center, "READ_MSG_MV00265");
    // Written from a thread of its own: the agent reads nothing while the gate holds it.
    std::thread writer([&] { m_console->sendRaw(burst); });
    ASSERT_TRUE(eventually([&] { return gate.held(); }));
    // 10 s: the beat goes out, and its answer waits behind the burst. 20, 30 and 40 s: the console
    // is still heard (its bytes wait unread), so no tick counts it silent and none beats again.
    for (int n = 0; n < 4; ++n)
        tick();
    EXPECT_EQ(disconnects(), 0u);
    EXPECT_EQ(m_client->getHeartBeatFailureCnt(), 1);
    EXPECT_EQ(logCount("[ZQ]Heartbeat failure:3"), 0u);
    gate.release();
    writer.join();
    ASSERT_TRUE(eventuallyAfterBacklog(
        [&] { return gate.posts() == kCommands && m_client->getHeartBeatFailureCnt() == 0; }));
    EXPECT_EQ(m_settings->stringValue(client::settings::kServerEncodeWidth), "1280");
    EXPECT_EQ(m_console->count("[PC00003]"), 1u);
    tick(); // 50 s: answered, so the next beat goes out
    ASSERT_TRUE(m_console->waitFor("[PC00003]"));
    ASSERT_TRUE(m_console->waitFor("[PC00003]"));
    expectSessionAnswers();
}

TEST_F(HeartbeatTest, AnswersBehindFortySlotListsKeepTheSessionThroughTheirSecondEach) {
    constexpr std::size_t kSlotLists = 40;
    startDirect(true);
    client::gStudentSessionInfo().m_nInputSlot.store(2);
    ASSERT_TRUE(m_console->sendRaw(burstOf(std::vector<std::string>(kSlotLists, "[MV00007]1,2,3"))));
    // Each list holds the receive thread for one second of the main clock before the slot is
    // registered; the heartbeat ticks at 10, 20, 30 and 40 s meanwhile.
    for (std::size_t n = 1; n <= kSlotLists; ++n) {
        ASSERT_TRUE(m_console->waitFor("[PC00017]")) << "list " << n;
        bool registered = false;
        for (int step = 0; step < 8 && !registered; ++step) {
            m_loop.advance(0.5);
            registered = m_console->waitFor("[PC00002]", std::chrono::milliseconds(200)).has_value();
        }
        ASSERT_TRUE(registered) << "list " << n;
    }
    EXPECT_GE(m_loop.now(), 40.0);
    ASSERT_TRUE(eventually([&] { return m_client->getHeartBeatFailureCnt() == 0; }));
    EXPECT_EQ(disconnects(), 0u);
    EXPECT_EQ(logCount("[ZQ]Heartbeat failure:3"), 0u);
    EXPECT_EQ(m_console->count("[PC00003]"), 1u);
    tick(); // answered at last, so the next tick beats
    ASSERT_TRUE(eventually([&] { return m_console->count("[PC00003]") == 2; }));
    expectSessionAnswers();
}

TEST_F(HeartbeatTest, AConsoleThatKeepsSendingIsHeardThoughItsAnswersAreLate) {
    startDirect(false);
    // A command every 5 s, each handled at once: nothing waits unread at a tick, but the console's
    // packets keep coming.
    for (int n = 0; n < 8; ++n) {
        m_loop.advance(kHeartbeatIntervalSeconds / 2);
        capture().session().drainSendQueue();
        const auto readBefore = m_client->getMVConn()->BytesRead();
        ASSERT_TRUE(m_console->sendText("[MV00006]300"));
        ASSERT_TRUE(eventually([&] { return m_client->getMVConn()->BytesRead() > readBefore; }));
    }
    EXPECT_EQ(disconnects(), 0u);
    // Then it falls silent: the beat still outstanding, the third silent tick reports it lost.
    tick();
    tick();
    EXPECT_EQ(disconnects(), 0u);
    tick();
    EXPECT_EQ(disconnects(), 1u);
}

TEST_F(HeartbeatTest, AConsoleThatStopsAnsweringIsReportedLostAtTheThirdSilentTick) {
    startDirect(true);
    tick(); // 10 s: beat, answered
    ASSERT_TRUE(m_console->waitFor("[PC00003]"));
    ASSERT_TRUE(eventually([&] { return m_client->getHeartBeatFailureCnt() == 0; }));
    m_console->setHeartbeatAnswers(false);
    tick(); // 20 s: the answer was heard; this beat stays unanswered
    ASSERT_TRUE(m_console->waitFor("[PC00003]"));
    tick(); // 30 s
    m_loop.advance(9.9);
    EXPECT_EQ(disconnects(), 0u);
    m_loop.advance(0.1); // 40 s: the third tick since the unanswered beat's
    capture().session().drainSendQueue();
    EXPECT_EQ(disconnects(), 1u);
    EXPECT_EQ(logCount("[ZQ]Heartbeat failure:3"), 1u);
    flushToConsole();
    EXPECT_EQ(m_console->count("[PC00003]"), 2u);
}

TEST_F(HeartbeatTest, DaemonReportsTheSilentConsoleWithoutALogLine) {
    startDirect(false, true);
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(disconnects(), 1u);
    EXPECT_EQ(disconnectSenders()[0], static_cast<const void*>(m_capture.daemon.get()));
    EXPECT_EQ(logCount("[ZQ]Heartbeat failure:3"), 0u);
}

TEST_F(HeartbeatTest, TickOfAnotherTimerDoesNothing) {
    startDirect(true);
    capture().session().heartbeatTimer({{kTimerIdKey, "somethingElse"}});
    capture().session().heartbeatRelayTimer({{kTimerIdKey, kHeartbeatTimerId}});
    capture().session().drainSendQueue();
    EXPECT_EQ(m_client->getHeartBeatFailureCnt(), 0);
    m_loop.advance(kHeartbeatIntervalSeconds); // only the chain armed at login ticks
    capture().session().drainSendQueue();
    ASSERT_TRUE(m_console->waitFor("[PC00003]"));
    flushToConsole();
    EXPECT_EQ(m_console->count("[PC00003]"), 1u);
}

TEST_F(HeartbeatTest, RelaySessionSendsEnvelopedHeartbeatsWithTheSessionIds) {
    m_relay = std::make_unique<testsupport::RelayPeer>(testsupport::RelayPeer::Role::Session);
    ASSERT_TRUE(m_relay->start());
    useRelay(m_relay->port());
    startProcessor();
    login();
    m_client = client::gStudentClient();
    ASSERT_TRUE(m_client);
    ASSERT_TRUE(eventually([&] { return m_client->getRelayConnData().nConnId == 17; }));
    EXPECT_EQ(logCount("[ZQ]login success"), 1u);
    for (int n = 0; n < 2; ++n) {
        tick();
        auto heartbeat = m_relay->waitFor("[PC00003]");
        ASSERT_TRUE(heartbeat);
        ASSERT_TRUE(heartbeat->envelope);
        EXPECT_EQ(heartbeat->envelope->teacherConnId, 4u);
        EXPECT_EQ(heartbeat->envelope->connId, 17u);
        EXPECT_EQ(heartbeat->body.size(), 104u); // 13 + the 91-byte text command
        ASSERT_TRUE(eventually([&] { return m_client->getHeartBeatFailureCnt() == 0; }));
    }
    EXPECT_EQ(disconnects(), 0u);
}

} // namespace
} // namespace session::test
