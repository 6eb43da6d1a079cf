// Files both ways against the scripted console on loopback: pieces received into the dated folder
// and acknowledged on the session's link (direct, or wrapped on the relay), numbered and replaced
// names, the desktop as transfer folder, hostile names and planted links, files named like
// temporaries, a write failure, a burst of outcomes sharing one box of each kind; and a
// dropped file sent in pieces one a tick with the progress window, held back while the link is
// backed up, its refusals, a read error and a link that refuses a piece.
#include "client/ClientEvents.h"
#include "client/GlobalConfig.h"
#include "client/SettingsKeys.h"
#include "client/StudentClient.h"
#include "client/StudentSessionInfo.h"
#include "panel/MainViewController.h"
#include "panel/MainWindow.h"
#include "panel/PanelEvents.h"
#include "platform/LocalizedStrings.h"
#include "platform/UserDefaults.h"
#include "support/ClientTeardown.h"
#include "support/ConsolePeer.h"
#include "support/PanelTestSupport.h"
#include "support/PeerBodies.h"
#include "support/RelayConfig.h"
#include "support/RelayPeer.h"
#include "transfer/DragDropImageView.h"
#include "transfer/FileSender.h"
#include "transfer/FileUploadWindow.h"
#include "transfer/PanelTransfers.h"
#include "transfer/TransferEvents.h"

#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::PeerPacket;

// First byte of every file-chunk body, as rawFileBody writes it; the peers' waitForBody also uses
// it to pick out the pieces the client sends.
constexpr std::uint8_t kFileChunkType = 9;
// Text the client sends back for each piece it takes; tests wait for it once per piece sent and
// count it to prove that no piece went unanswered or was answered twice.
constexpr const char* kAck = "[PC00010]";

// Raw bytes of the text with no terminator; an empty string gives empty Bytes, which is how the
// closing piece carries no data.
Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Reads the whole file in binary; a missing file leaves the stream failed, so the result is an
// empty string and the comparison fails instead of throwing.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Local date as YYYY-MM-DD, the last part of the dated folder the expectations look in; ten
// characters and the terminator fit the 16-byte buffer.
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// Fixture shared by the receiving and sending tests: a private HOME, settings with a known slot
// and alias, the main window shown, and a record of every send-progress post; a test then connects
// over the direct link or the relay.
class FileTransfer : public paneltest::WindowsTest {
protected:
    // The base SetUp runs first; HOME is switched before the main window and any client are made,
    // so the folders derived from it fall under the temporary home.
    void SetUp() override {
        WindowsTest::SetUp();
        // The documents and desktop folders follow HOME.
        m_home = fs::temp_directory_path() / ("olvex-transfer-" + std::to_string(getpid()));
        // Clears what an earlier run with the same process id left behind.
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        if (const char* home = std::getenv("HOME"))
            m_savedHome = home;
        setenv("HOME", m_home.c_str(), 1);
        // Shared configuration and session state are reset so nothing from an earlier test leaks
        // in.
        client::GlobalConfig::shared().resetForTesting();
        client::gStudentSessionInfo().resetForTesting();
        m_settings = platform::UserDefaults::suite();
        // The overwrite choice is removed so each test starts from the default rather than from
        // what an earlier test's teacher chose.
        m_settings->remove(client::settings::kDataFileOverwrite);
        // Slot "3" and alias "Kim" make the name of every sent file "03_Kim_<name>", as the
        // sending tests expect.
        m_settings->setString(client::settings::kSlot, "3");
        m_settings->setString(client::settings::kAlias, "Kim");
        m_main = desktop::WindowRegistry::instantiate(desktop::storyboard::kMainWindow);
        ASSERT_TRUE(m_main);
        m_main->showWindow();
        m_hub = panel::AppDelegate::shared().getMainViewController();
        ASSERT_TRUE(m_hub);
        // Each progress post's kKeyFileMin value is appended; its count is the number of pieces
        // sent, and ADropAfterAFailedSendingNeverWaitsForItsReader compares the values themselves.
        m_progress.add(transfer::events::kSendedServerFileData, nullptr,
                       [this](const platform::Notification& n) {
                           m_progressPosts.push_back(n.dictionary()->at(transfer::events::kKeyFileMin));
                       });
    }
    // Teardown runs roughly in reverse: observers go first so no post reaches a half-torn fixture,
    // then the client before the windows and the peers, and HOME is restored just before the
    // temporary home is removed.
    void TearDown() override {
        m_progress.removeAll();
        testsupport::endClient(m_client);
        m_hub.reset();
        m_main.reset();
        WindowsTest::TearDown();
        m_console.reset();
        m_relay.reset();
        client::GlobalConfig::shared().resetForTesting();
        setenv("HOME", m_savedHome.c_str(), 1);
        fs::remove_all(m_home);
    }

    // The console's host and port go into the settings before the client is created and connected;
    // the test then waits until the console sees one link, and m_peer lets the shared helpers
    // ignore which kind of link is in use.
    void connectDirect() {
        m_console = std::make_unique<testsupport::ConsolePeer>();
        m_console->setFreeSlots(std::nullopt);
        ASSERT_TRUE(m_console->start());
        m_settings->setString(client::settings::kServerIp, m_console->host());
        m_settings->setString(client::settings::kServerPort, std::to_string(m_console->port()));
        m_client = client::StudentClient::create();
        m_hub->setStudentClient(m_client);
        ASSERT_TRUE(m_client->connectToServer());
        ASSERT_TRUE(m_console->waitForLinks(1));
        m_peer = m_console.get();
    }
    // A relay in the session role with an empty after-connect script; the client is pointed at it
    // and connected, and the test waits until the relay has seen "[PC_CONN]" before m_peer is set.
    void connectRelay() {
        m_relay = std::make_unique<testsupport::RelayPeer>(testsupport::RelayPeer::Role::Session);
        testsupport::RelayPeer::SessionScript script;
        script.afterConnect = {};
        m_relay->setSessionScript(script);
        ASSERT_TRUE(m_relay->start());
        testsupport::useRelayAt(m_relay->host(), m_relay->port());
        m_client = client::StudentClient::create();
        m_hub->setStudentClient(m_client);
        ASSERT_TRUE(m_client->connectToRelayServer());
        ASSERT_TRUE(m_relay->waitFor("[PC_CONN]"));
        m_peer = m_relay.get();
    }
    // One piece from the console; on the relay inside an envelope.
    void sendPiece(std::uint32_t total, std::uint32_t seq, const std::string& name, const std::string& data) {
        // fileBody returns an optional; the ASSERTs here return only from this helper, so callers
        // that must stop also check with their own ASSERT around waitFor.
        auto body = testsupport::fileBody(total, seq, name, bytesOf(data));
        ASSERT_TRUE(body);
        if (m_relay)
            ASSERT_TRUE(m_relay->sendEnvelopedBody(*body));
        else
            ASSERT_TRUE(m_console->sendBody(*body));
    }
    // A whole file: its pieces and the closing piece, each acknowledged before the next goes.
    void sendFile(const std::string& name, const std::vector<std::string>& pieces) {
        // A file of N data pieces is sent as sequences 0..N, the last empty; with three pieces
        // that is sequences 0, 1, 2 carrying data and 3 closing, so four acknowledgements.
        const auto total = static_cast<std::uint32_t>(pieces.size());
        for (std::uint32_t seq = 0; seq <= total; ++seq) {
            sendPiece(total, seq, name, seq < total ? pieces[seq] : std::string());
            // Each acknowledgement is taken before the next piece goes, so a missing one fails at
            // the piece that caused it.
            auto ack = m_peer->waitFor(kAck);
            ASSERT_TRUE(ack) << name << " piece " << seq;
            // On the direct link the acknowledgement arrives bare with no parameters; on the relay
            // it must arrive in an envelope.
            EXPECT_EQ(ack->params(), "");
            EXPECT_EQ(ack->envelope.has_value(), m_relay != nullptr);
        }
    }
    // A text message to the client over whichever link is up, enveloped on the relay.
    void teacherSays(const std::string& text) {
        if (m_relay)
            ASSERT_TRUE(m_relay->sendEnveloped(text));
        else
            ASSERT_TRUE(m_console->sendText(text));
    }
    // Three data pieces and the closing piece give four acknowledgements and one file holding the
    // pieces in order, with a single box worded for one downloaded file.
    void expectThreePiecesMakeOneFile() {
        sendFile("report.pdf", {"first ", "second ", "third"});
        EXPECT_EQ(m_peer->count(kAck), 4u);
        EXPECT_EQ(readAll(dated() / "report.pdf"), "first second third");
        EXPECT_EQ(boxTexts(),
                  std::vector<std::string>{platform::localizedString("ZQ_NOTIFICATION_DOWNLOADED_FILE")});
    }
    // <home>/<base>/OLVEX/<today>; base is Documents unless a test asks for the Desktop folder.
    fs::path dated(const char* base = "Documents") const { return m_home / base / "OLVEX" / today(); }
    // The loop runs until idle first, so boxes whose posts are still queued are open before the
    // labels are read.
    std::vector<std::string> boxTexts() {
        m_loop.runUntilIdle();
        std::vector<std::string> texts;
        for (desktop::Window* box : openWindows(desktop::level::kMessageBox))
            texts.push_back(labelText(box).toStdString());
        return texts;
    }

    fs::path m_home;
    std::string m_savedHome;
    std::shared_ptr<platform::UserDefaults> m_settings;
    std::shared_ptr<desktop::WindowController> m_main;
    std::shared_ptr<panel::MainViewController> m_hub;
    std::shared_ptr<client::StudentClient> m_client;
    std::unique_ptr<testsupport::ConsolePeer> m_console;
    std::unique_ptr<testsupport::RelayPeer> m_relay;
    // Non-owning; points at m_console or m_relay, whichever the last connect made, and stays null
    // until then.
    testsupport::ScriptedPeer* m_peer = nullptr;
    // The order of open boxes is not fixed, so lists of box texts are compared after sorting.
    static std::vector<std::string> sorted(std::vector<std::string> texts) {
        std::sort(texts.begin(), texts.end());
        return texts;
    }
    std::vector<std::string> sortedBoxTexts() { return sorted(boxTexts()); }
    // A shared box's text as the string table words it: the latest file and how many more.
    static std::string manyText(const char* key, const std::string& latest, int more) {
        std::string text = platform::localizedString(key);
        text.replace(text.find("%1"), 2, latest);
        text.replace(text.find("%2"), 2, std::to_string(more));
        return text;
    }

    platform::ObserverSet m_progress;
    std::vector<std::string> m_progressPosts;
};

// The same three-piece check runs on both links so any envelope handling is covered.
TEST_F(FileTransfer, ThreePiecesAndAClosingPieceMakeOneFileOnTheDirectLink) {
    connectDirect();
    expectThreePiecesMakeOneFile();
}

TEST_F(FileTransfer, ThreePiecesAndAClosingPieceMakeOneFileOnTheRelay) {
    connectRelay();
    expectThreePiecesMakeOneFile();
}

TEST_F(FileTransfer, TheTeachersOverwriteChoiceNumbersOrReplaces) {
    connectDirect();
    // With "0" the same name arrives three times and is kept as report.pdf, report_1.pdf and
    // report_2.pdf; with "1" the later sends replace report.pdf and no further number is used.
    teacherSays("[MV00013]0");
    for (const char* content : {"one", "two", "three"})
        sendFile("report.pdf", {content});
    EXPECT_EQ(readAll(dated() / "report.pdf"), "one");
    EXPECT_EQ(readAll(dated() / "report_1.pdf"), "two");
    EXPECT_EQ(readAll(dated() / "report_2.pdf"), "three");
    teacherSays("[MV00013]1");
    sendFile("report.pdf", {"new"});
    sendFile("report.pdf", {"newer"}); // the choice stays after the suite's value went back to "-1"
    EXPECT_EQ(readAll(dated() / "report.pdf"), "newer");
    EXPECT_FALSE(fs::exists(dated() / "report_3.pdf"));
}

TEST_F(FileTransfer, DeskTopChoosesTheDesktopFolder) {
    connectDirect();
    // "DeskTop" sends the next file to the dated folder under Desktop rather than Documents.
    teacherSays("[MV00030]DeskTop");
    sendFile("notes", {"on the desktop"});
    teacherSays("[MV00030]Desktop"); // only the exact spelling chooses the desktop
    sendFile("notes", {"in the documents"});
    EXPECT_EQ(readAll(dated("Desktop") / "notes"), "on the desktop");
    EXPECT_EQ(readAll(dated() / "notes"), "in the documents");
}

TEST_F(FileTransfer, HostileNamesAndPlantedLinksStayInsideTheDatedFolder) {
    connectDirect();
    // Overwriting is on, so the planted link.txt would be replaced if it counted as an ordinary
    // file; the expectation is link_1.txt instead, and the link's target keeps "keep".
    teacherSays("[MV00013]1");
    fs::create_directories(dated());
    fs::create_directories(m_home / "outside");
    std::ofstream(m_home / "outside" / "target") << "keep";
    fs::create_symlink(m_home / "outside" / "target", dated() / "link.txt");
    struct Case {
        std::string wire;
        std::string stored;
    };
    // Each wire name is stored by its last path component, so "../../x" and "/etc/passwd" land
    // inside the dated folder, and an empty name is stored as "file".
    for (const Case& c : {Case{"../../x", "x"}, Case{"/etc/passwd", "passwd"}, Case{"a/b", "b"},
                          Case{"", "file"}, Case{"link.txt", "link_1.txt"}}) {
        sendFile(c.wire, {"from " + c.wire});
        EXPECT_EQ(readAll(dated() / c.stored), "from " + c.wire) << c.wire;
    }
    EXPECT_EQ(readAll(m_home / "outside" / "target"), "keep");
    EXPECT_FALSE(fs::exists(m_home / "x"));
    // Counting every entry catches a file written under an unexpected name as well as one written
    // outside.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dated()))
        ++entries;
    EXPECT_EQ(entries, 6u); // five files and the planted link
}

// A plain file at Documents/OLVEX stops the dated folder from being created; sendFile still
// demands an acknowledgement for each piece, and the only result is one failure box.
TEST_F(FileTransfer, AFileThatCannotBeWrittenIsStillAcknowledgedAndReported) {
    connectDirect();
    fs::create_directories(m_home / "Documents");
    std::ofstream(m_home / "Documents" / "OLVEX") << "a plain file";
    sendFile("report.pdf", {"lost", "lost"}); // three acknowledgements, taken one by one
    const auto boxes = boxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], platform::localizedString("ZQ_NOTIFICATION_FAILED_FILE_DOWNLOAD"));
}

// A file-chunk body written field by field, so a test can break any field.
Bytes rawFileBody(std::uint32_t total, std::uint32_t seq, const std::vector<std::uint16_t>& nameUnits,
                  std::uint32_t dataSize, const std::string& data) {
    // Layout as written here: the type byte, four 32-bit fields (the constant 3, total, sequence
    // and the name's UTF-16 unit count), the units, a 32-bit data size and the data. The size is
    // passed apart from the data so a test can claim more than it sends.
    Bytes body{kFileChunkType};
    for (std::uint32_t v : {3u, total, seq, static_cast<std::uint32_t>(nameUnits.size())})
        testsupport::putU32(body, v);
    for (std::uint16_t unit : nameUnits)
        testsupport::putU16(body, unit);
    testsupport::putU32(body, dataSize);
    body.insert(body.end(), data.begin(), data.end());
    return body;
}

// Names of every entry, hidden ones included, sorted; directory_iterator throws filesystem_error
// when the folder does not exist.
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FileTransfer, MixedRestartedAndOutOfOrderPiecesLeaveOnlyTheGoodFile) {
    connectDirect();
    // Numbering mode, so any partial file kept would show up under its own or a numbered name
    // rather than silently replacing one.
    teacherSays("[MV00013]0");
    struct Piece {
        const char* name;
        std::uint32_t total;
        std::uint32_t seq;
        const char* data;
    };
    const std::vector<Piece> pieces = {
        // Two files of the same piece count, interleaved.
        {"a.txt", 2, 0, "A0"},
        {"b.txt", 2, 0, "B0"},
        {"a.txt", 2, 1, "A1"},
        {"b.txt", 2, 1, "B1"},
        {"a.txt", 2, 2, ""},
        {"b.txt", 2, 2, ""},
        // The piece count changes in the middle (its closing piece would match the new count).
        {"c.txt", 3, 0, "C0"},
        {"c.txt", 2, 1, "C1"},
        {"c.txt", 2, 2, ""},
        // Piece 0 again in the middle, and the restarted file then loses its order.
        {"d.txt", 3, 0, "D0"},
        {"d.txt", 3, 1, "D1"},
        {"d.txt", 3, 0, "X0"},
        {"d.txt", 3, 2, "X2"},
        {"d.txt", 3, 3, ""},
        // Out of order.
        {"e.txt", 3, 0, "E0"},
        {"e.txt", 3, 2, "E2"},
        {"e.txt", 3, 1, "E1"},
        {"e.txt", 3, 3, ""},
        // Then a good file.
        {"good.txt", 2, 0, "good "},
        {"good.txt", 2, 1, "file"},
        {"good.txt", 2, 2, ""},
    };
    // Every piece, good or broken, must be acknowledged before the next goes; 21 pieces give 21
    // acknowledgements.
    for (const Piece& p : pieces) {
        sendPiece(p.total, p.seq, p.name, p.data);
        ASSERT_TRUE(m_peer->waitFor(kAck)) << p.name << " piece " << p.seq;
    }
    EXPECT_EQ(m_console->count(kAck), pieces.size());
    // Nothing mixed or partial under a plain, numbered or hidden name: only the good file.
    EXPECT_EQ(entriesOf(dated()), std::vector<std::string>{"good.txt"});
    EXPECT_EQ(readAll(dated() / "good.txt"), "good file");
    // a (abandoned by b's piece 0), b, c, d twice, e: each broken file counted once in one box that
    // names the latest; the good file in a box of its own.
    EXPECT_EQ(sortedBoxTexts(), sorted({platform::localizedString("ZQ_NOTIFICATION_DOWNLOADED_FILE"),
                                        manyText("ZQ_NOTIFICATION_FAILED_FILE_DOWNLOADS", "e.txt", 5)}));
}

TEST_F(FileTransfer, FilesNamedLikeTemporariesOutliveTheirNamesakesAbandonedStarts) {
    connectDirect();
    teacherSays("[MV00013]1"); // even when overwriting, nothing but a file's own name is replaced
    fs::create_directories(dated());
    std::ofstream(dated() / ".notes.txt.part") << "the student's own";
    sendFile(".victim.part", {"received ", "earlier"});
    // Each name starts a three-piece file and sends two of its pieces, so the next start abandons
    // it: notes.txt abandons victim, and last.txt abandons notes.txt.
    for (const char* name : {"victim", "notes.txt"}) {
        sendPiece(3, 0, name, "partial");
        ASSERT_TRUE(m_peer->waitFor(kAck)) << name;
        sendPiece(3, 1, name, "more");
        ASSERT_TRUE(m_peer->waitFor(kAck)) << name;
    }
    sendFile("last.txt", {"whole"}); // abandons notes.txt as notes.txt abandoned victim
    // The received ".victim.part" and the student's ".notes.txt.part" survive the clean-up of the
    // abandoned starts that share their base names.
    EXPECT_EQ(readAll(dated() / ".victim.part"), "received earlier");
    EXPECT_EQ(readAll(dated() / ".notes.txt.part"), "the student's own");
    EXPECT_EQ(entriesOf(dated()), (std::vector<std::string>{".notes.txt.part", ".victim.part", "last.txt"}));
}

TEST_F(FileTransfer, ABurstOfOutcomesSharesOneBoxOfEachKind) {
    connectDirect();
    // The totals come to 500 closing pieces without a start, 300 files of two pieces, 40 abandoned
    // starts and last.txt's two pieces: 1142 acknowledgements, and 301 files on disk.
    constexpr int kWithoutStart = 500;
    constexpr int kFiles = 300;
    constexpr int kBroken = 40;
    Bytes burst;
    auto add = [&](std::uint32_t total, std::uint32_t seq, const std::string& name, const std::string& data) {
        auto body = testsupport::fileBody(total, seq, name, bytesOf(data));
        ASSERT_TRUE(body);
        // Each body is framed and appended, so the whole burst leaves in the single sendRaw below.
        const Bytes framed = testsupport::frame(*body);
        burst.insert(burst.end(), framed.begin(), framed.end());
    };
    // Closing pieces of files that never started: nothing the student was promised.
    for (int i = 0; i < kWithoutStart; ++i)
        add(1, 1, "never" + std::to_string(i) + ".bin", "");
    for (int i = 0; i < kFiles; ++i) {
        add(1, 0, "f" + std::to_string(i) + ".txt", "x");
        add(1, 1, "f" + std::to_string(i) + ".txt", "");
    }
    // Files that start and are each abandoned by the next one.
    for (int i = 0; i < kBroken; ++i)
        add(2, 0, "broken" + std::to_string(i) + ".bin", "b");
    add(1, 0, "last.txt", "l");
    add(1, 1, "last.txt", "");
    ASSERT_TRUE(m_console->sendRaw(burst)); // one write, read as one
    const std::size_t pieces = kWithoutStart + 2 * kFiles + kBroken + 2;
    // The count is read without taking the acknowledgements, which is why the later wait counts
    // too.
    ASSERT_TRUE(m_loop.runUntil([&] { return m_console->count(kAck) == pieces; }, 20.0))
        << m_console->count(kAck) << " of " << pieces << " acknowledged";
    m_loop.runUntilIdle();
    EXPECT_EQ(entriesOf(dated()).size(), kFiles + 1u);

    // last.txt is the latest of 301 received files, so 300 more; broken39.bin is the latest of 40
    // broken starts (the last one abandoned by last.txt), so 39 more.
    const std::string receivedText = manyText("ZQ_NOTIFICATION_DOWNLOADED_FILES", "last.txt", kFiles);
    const std::string failedText = manyText("ZQ_NOTIFICATION_FAILED_FILE_DOWNLOADS",
                                            "broken" + std::to_string(kBroken - 1) + ".bin", kBroken - 1);
    ASSERT_EQ(sortedBoxTexts(), sorted({receivedText, failedText}));
    QPointer<desktop::Window> received, failed;
    for (desktop::Window* box : openWindows(desktop::level::kMessageBox))
        (labelText(box).toStdString() == receivedText ? received : failed) = box;
    EXPECT_EQ(boxIcon(received), "messagebox_info");
    EXPECT_EQ(boxIcon(failed), "messagebox_caution");
    EXPECT_TRUE(button(received)->isVisibleTo(received));
    EXPECT_TRUE(button(failed)->isVisibleTo(failed));
    // The received box closes itself after its 3.0 s; the failed one waits for OK and takes the
    // next failure; the next file received opens a box of its own.
    m_loop.advance(2.9);
    EXPECT_TRUE(received && received->isVisible());
    m_loop.advance(0.2);
    EXPECT_FALSE(received && received->isVisible());
    ASSERT_TRUE(failed && failed->isVisible());
    // again.bin starts and is abandoned by after.txt, so failures reach 41: again.bin and 40 more,
    // in the box still open from the burst.
    sendPiece(2, 0, "again.bin", "a");
    sendPiece(1, 0, "after.txt", "a");
    sendPiece(1, 1, "after.txt", "");
    // The burst's acknowledgements were counted, not taken: count these too.
    ASSERT_TRUE(m_loop.runUntil([&] { return m_console->count(kAck) == pieces + 3; }));
    EXPECT_EQ(sortedBoxTexts(),
              sorted({manyText("ZQ_NOTIFICATION_FAILED_FILE_DOWNLOADS", "again.bin", kBroken),
                      platform::localizedString("ZQ_NOTIFICATION_DOWNLOADED_FILE")}));
    EXPECT_TRUE(failed && failed->isVisible());
}

// Sends a prepared body unchanged over the link in use, enveloped on the relay, so malformed
// bodies can be delivered.
class RefusedPieces : public FileTransfer {
protected:
    void sendBody(const Bytes& body) {
        if (m_relay)
            ASSERT_TRUE(m_relay->sendEnvelopedBody(body));
        else
            ASSERT_TRUE(m_console->sendBody(body));
    }
    void expectEveryReadableSequenceAcknowledged();
};

TEST_F(RefusedPieces, AreAcknowledgedOnTheDirectLink) {
    connectDirect();
    expectEveryReadableSequenceAcknowledged();
}

TEST_F(RefusedPieces, AreAcknowledgedOnTheRelay) {
    connectRelay();
    expectEveryReadableSequenceAcknowledged();
}

// lost.bin's first piece opens a file; the three bodies refused after it still get one
// acknowledgement each, and the one too short to hold its sequence gets none. With after.txt's two
// pieces that makes 1 + 3 + 2 = 6.
void RefusedPieces::expectEveryReadableSequenceAcknowledged() {
    sendPiece(3, 0, "lost.bin", "first");
    ASSERT_TRUE(m_peer->waitFor(kAck));
    struct Case {
        const char* what;
        Bytes body;
    };
    // 0xDC00 is a lone UTF-16 low surrogate; the second name has 1024 units; the third claims 400
    // bytes but carries 4.
    const std::vector<Case> refused = {
        {"a name that is no text", rawFileBody(3, 1, {0xDC00}, 4, "data")},
        {"a name over the work area", rawFileBody(3, 1, std::vector<std::uint16_t>(1024, 'n'), 4, "data")},
        {"a data size past the body", rawFileBody(3, 1, {'n'}, 400, "data")},
    };
    for (const Case& c : refused) {
        sendBody(c.body);
        EXPECT_TRUE(m_peer->waitFor(kAck)) << c.what;
    }
    // Not even its sequence number: logged, and the link reads on.
    sendBody(Bytes{kFileChunkType, 3, 0, 0, 0, 3});
    sendFile("after.txt", {"whole"});
    EXPECT_EQ(m_peer->count(kAck), 1 + refused.size() + 2);
    // The piece lost from lost.bin leaves nothing of it.
    EXPECT_EQ(entriesOf(dated()), std::vector<std::string>{"after.txt"});
    EXPECT_EQ(readAll(dated() / "after.txt"), "whole");
    // after.txt counts as downloaded and lost.bin as one failed download.
    EXPECT_EQ(sortedBoxTexts(), sorted({platform::localizedString("ZQ_NOTIFICATION_DOWNLOADED_FILE"),
                                        platform::localizedString("ZQ_NOTIFICATION_FAILED_FILE_DOWNLOAD")}));
}

// Piece 0 of broken.bin is accepted; then a stored archive that does not read back is handed over
// the way the client object does it, which still produces an acknowledgement and clears the
// setting, and leaves broken.bin with no file and one failure box.
TEST_F(FileTransfer, APieceThatDoesNotUnarchiveIsAcknowledgedAndBreaksItsFile) {
    connectDirect();
    sendPiece(2, 0, "broken.bin", "first");
    ASSERT_TRUE(m_peer->waitFor(kAck));
    // As the client object hands a piece over, with an archive that does not read back.
    m_settings->setData(client::settings::kArchivedFileData,
                        Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'r'});
    platform::NotificationCenter::defaultCenter().post(client::events::kFileData);
    EXPECT_TRUE(m_peer->waitFor(kAck));
    EXPECT_FALSE(m_settings->contains(client::settings::kArchivedFileData));
    sendPiece(2, 1, "broken.bin", "second");
    sendPiece(2, 2, "broken.bin", "");
    ASSERT_TRUE(m_peer->waitFor(kAck));
    ASSERT_TRUE(m_peer->waitFor(kAck));
    EXPECT_TRUE(entriesOf(dated()).empty());
    EXPECT_EQ(boxTexts(),
              std::vector<std::string>{platform::localizedString("ZQ_NOTIFICATION_FAILED_FILE_DOWNLOAD")});
}

class FileSending : public FileTransfer {
protected:
    // Byte i is (i*7 + i/4096) & 0xFF, so pieces differ and a piece sent out of place fails the
    // content check; for example i = 0 gives 0 and i = 4096 gives 28673 & 0xFF = 1.
    fs::path makeFile(const std::string& name, std::size_t size) {
        const fs::path path = m_home / name;
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i)
            out.put(static_cast<char>((i * 7 + i / 4096) & 0xFF));
        return path;
    }
    // The sender belongs to the panel's transfer objects, reached through the main view
    // controller.
    transfer::FileSender& sender() { return *transfer::PanelTransfers::of(*m_hub)->fileSender(); }
    // Holds the reading worker inside its post of the given piece (after the sender has queued it)
    // until release(), as a read that takes its time would.
    void holdWorkerAtPiece(std::size_t piece) {
        // m_holdAt counts from one: holdWorkerAtPiece(1) blocks the thread making the first
        // kSendedFileData post.
        m_holdAt = piece;
        m_holding.add(transfer::events::kSendedFileData, nullptr, [this](const platform::Notification&) {
            std::unique_lock lock(m_holdLock);
            // m_posts is counted under the lock, so only the post whose number equals m_holdAt
            // blocks; later posts pass straight through.
            if (++m_posts != m_holdAt)
                return;
            m_held = true;
            m_holdChanged.notify_all();
            m_holdChanged.wait(lock, [this] { return m_released; });
        });
    }
    // Waits up to five seconds for the hold to take; false means the worker never reached that
    // piece.
    bool workerHeld() {
        std::unique_lock lock(m_holdLock);
        return m_holdChanged.wait_for(lock, std::chrono::seconds(5), [this] { return m_held; });
    }
    // The flag is set under the lock before notifying, so a waiter cannot miss it between checking
    // and sleeping.
    void release() {
        {
            std::lock_guard lock(m_holdLock);
            m_released = true;
        }
        m_holdChanged.notify_all();
    }
    // The held worker is released before the client is torn down, and the hold observer is removed
    // only after that.
    void TearDown() override {
        release();
        FileTransfer::TearDown();
        m_holding.removeAll();
    }

    platform::ObserverSet m_holding;
    std::mutex m_holdLock;
    std::condition_variable m_holdChanged;
    std::size_t m_holdAt = 0;
    std::size_t m_posts = 0;
    bool m_held = false;
    bool m_released = false;
    // Lets the worker fill the queue (or finish) before the next tick.
    void awaitReader() {
        ASSERT_TRUE(m_loop.runUntil([&] {
            return sender().readerFinished() ||
                   sender().queuedPieces() == transfer::FileSender::kQueuedPieces;
        }));
    }
};

TEST_F(FileSending, AMegabyteGoesOutInPiecesOneATickWithProgress) {
    connectDirect();
    const std::size_t size = 1024 * 1024; // 3 full pieces and one of 126,976 bytes
    const fs::path path = makeFile("notes.bin", size);
    const std::string content = readAll(path);
    ASSERT_EQ(m_hub->sendFileToServer({path.string()}), nullptr);
    // A second drop while the first file is still sending is refused with the file check key.
    EXPECT_STREQ(m_hub->sendFileToServer({path.string()}), "ZQ_VALIDATION_CHECK_FILE");
    QProgressBar* bar = nullptr;
    for (desktop::Window* w : openWindows(desktop::level::kPanel))
        if (auto* found = w->findChild<QProgressBar*>())
            bar = found;
    ASSERT_NE(bar, nullptr);
    QWidget* progress = bar->window();
    EXPECT_EQ(labelText(progress).toStdString(), "03_Kim_notes.bin");
    // Four data pieces and the closing one; the bar's maximum is 4 and it stands at the sequence
    // just sent.
    EXPECT_EQ(bar->maximum(), 4);
    EXPECT_EQ(bar->value(), 0);

    for (std::uint32_t seq = 0; seq <= 4; ++seq) {
        awaitReader();
        m_loop.advance(transfer::FileSender::kTickSeconds);
        ASSERT_EQ(m_progressPosts.size(), seq + 1) << "one piece a tick";
        auto packet = m_console->waitForBody(kFileChunkType);
        ASSERT_TRUE(packet);
        auto piece = testsupport::parseFilePiece(packet->body);
        ASSERT_TRUE(piece);
        EXPECT_EQ(piece->constant, 3u);
        EXPECT_EQ(piece->splitCount, 4u);
        EXPECT_EQ(piece->seq, seq);
        EXPECT_EQ(piece->name, "03_Kim_notes.bin");
        // Piece 3 starts at 921600 and carries 126976 bytes; for piece 4 the offset 1228800 is
        // capped at the size, giving an empty substring for the empty closing piece.
        const std::size_t offset = seq * std::size_t{307200};
        const std::size_t expected = seq < 4 ? std::min<std::size_t>(307200, size - offset) : 0;
        ASSERT_EQ(piece->data.size(), expected);
        EXPECT_TRUE(piece->data == bytesOf(content.substr(std::min(offset, size), expected)));
        EXPECT_EQ(bar->value(), static_cast<int>(seq));
    }
    // Idle ticks end the sending: 29 are not enough, the 30th is.
    m_loop.advance(29 * transfer::FileSender::kTickSeconds);
    EXPECT_TRUE(boxTexts().empty());
    EXPECT_TRUE(sender().isRunning());
    m_loop.advance(transfer::FileSender::kTickSeconds);
    EXPECT_EQ(boxTexts(),
              std::vector<std::string>{platform::localizedString("ZQ_NOTIFICATION_COMPLETED_FILE_UPLOAD")});
    EXPECT_FALSE(sender().isRunning());
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(m_progressPosts.size(), 5u);
    // Once the idle stop has ended the sending, the same file is taken again.
    EXPECT_EQ(m_hub->sendFileToServer({path.string()}), nullptr); // a new drop is taken again
}

TEST_F(FileSending, DropsThatAreNotOneReadableFileAreRefused) {
    connectDirect();
    const fs::path one = makeFile("a.txt", 10);
    const fs::path two = makeFile("b.txt", 10);
    fs::create_directories(m_home / "x.d");
    ASSERT_EQ(mkfifo((m_home / "p.fifo").c_str(), 0600), 0);
    fs::create_symlink(m_home / "missing.pdf", m_home / "gone.pdf");
    struct Case {
        std::vector<std::string> paths;
        const char* key;
    };
    // Two files, a directory, a FIFO and the names README and tool.app each get the folder or file
    // check key; the link to a missing file gets the unreadable key.
    const std::vector<Case> cases = {
        {{one.string(), two.string()}, "ZQ_VALIDATION_CHECK_FILE"},
        {{makeFile("README", 10).string()}, "ZQ_VALIDATION_CHECK_FOLDER"},
        {{(m_home / "x.d").string()}, "ZQ_VALIDATION_CHECK_FOLDER"},
        {{makeFile("tool.app", 10).string()}, "ZQ_VALIDATION_CHECK_FOLDER"},
        {{(m_home / "p.fifo").string()}, "ZQ_VALIDATION_CHECK_FOLDER"},
        {{(m_home / "gone.pdf").string()}, "ZQ_VALIDATION_CHECK_FILE_UNREADABLE"},
    };
    for (const Case& c : cases) {
        // The drop itself is accepted each time; the refusal shows only as a box, with nothing
        // started.
        EXPECT_TRUE(transfer::PanelTransfers::of(*m_hub)->dropTarget()->performDragOperation(c.paths));
        const auto boxes = boxTexts();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back(), platform::localizedString(c.key)) << c.paths.front();
        EXPECT_FALSE(sender().isRunning()) << c.paths.front();
    }
    // Two seconds later nothing has gone out, which proves none of the refused drops queued a
    // piece.
    m_loop.advance(2.0);
    EXPECT_TRUE(m_progressPosts.empty());
    EXPECT_FALSE(m_console->waitForBody(kFileChunkType, std::chrono::milliseconds(100)));
}

TEST_F(FileSending, ThePanelStaysPutWhileAFileIsDraggedOverIt) {
    // Runs with no connection; only the drop target's highlight and the title view's drag are
    // involved.
    QWidget* title = m_hub->titleView();
    auto drag = [title](QPointF to) {
        for (auto [type, at] :
             {std::pair{QEvent::MouseButtonPress, QPointF{10, 10}}, std::pair{QEvent::MouseMove, to}}) {
            QMouseEvent event(type, at, title->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(title, &event);
        }
    };
    const desktop::Frame start = m_main->window()->frame();
    // While a drag hovers and the target is highlighted, a 20-pixel title drag leaves the frame
    // unchanged; after the drag leaves, the same move shifts the window by 20.
    transfer::PanelTransfers::of(*m_hub)->dropTarget()->draggingEntered({"/tmp/a.txt"});
    EXPECT_TRUE(transfer::PanelTransfers::of(*m_hub)->dropTarget()->highlighted());
    drag({30, 10});
    EXPECT_EQ(m_main->window()->frame(), start);
    transfer::PanelTransfers::of(*m_hub)->dropTarget()->draggingExited();
    drag({30, 10});
    EXPECT_EQ(m_main->window()->frame().x, start.x + 20);
}

TEST_F(FileSending, AFileThatEndsEarlyStopsTheSendingWithABox) {
    connectDirect();
    // Six full pieces on disk; after the first four are queued and the fifth is read, the file
    // shrinks to five, so reading the sixth finds the end early.
    const fs::path path = makeFile("shrinks.bin", 6 * 307200);
    ASSERT_EQ(m_hub->sendFileToServer({path.string()}), nullptr);
    awaitReader(); // four pieces queued, the fifth read and waiting for room
    fs::resize_file(path, 5 * 307200);
    m_loop.advance(transfer::FileSender::kTickSeconds); // room for the fifth; the sixth is not there
    ASSERT_TRUE(m_loop.runUntil([&] { return !sender().isRunning(); }));
    EXPECT_EQ(boxTexts(),
              std::vector<std::string>{platform::localizedString("ZQ_NOTIFICATION_FAILED_FILE_UPLOAD")});
    m_loop.advance(2.0);
    // Only piece 0 was sent before the failure stopped the sending.
    EXPECT_EQ(m_progressPosts.size(), 1u); // nothing more went out
}

TEST_F(FileSending, ABackedUpLinkHoldsEachPieceUntilItDrains) {
    connectDirect();
    constexpr double kTick = transfer::FileSender::kTickSeconds;
    // One byte over the bound holds every piece; stored exactly at the bound, a piece goes.
    auto backlog = std::make_shared<std::atomic<std::uint64_t>>(transfer::FileSender::kMaxBacklogBytes + 1);
    sender().setLinkBacklog([backlog] { return backlog->load(); });
    const fs::path path = makeFile("big.bin", 2 * 307200); // two pieces and the closing one
    ASSERT_EQ(m_hub->sendFileToServer({path.string()}), nullptr);
    awaitReader();
    // Longer than the idle stop: held ticks neither send nor count as idle.
    m_loop.advance(2 * transfer::FileSender::kIdleTicksToStop * kTick);
    EXPECT_TRUE(m_progressPosts.empty());
    EXPECT_TRUE(sender().isRunning());
    EXPECT_TRUE(boxTexts().empty());
    EXPECT_FALSE(m_console->waitForBody(kFileChunkType, std::chrono::milliseconds(100)));
    // For each of the three sequences, one tick at the bound sends exactly one piece, and the tick
    // after, with the backlog over the bound again, sends none.
    for (std::uint32_t seq = 0; seq <= 2; ++seq) {
        backlog->store(transfer::FileSender::kMaxBacklogBytes); // at the bound a piece goes
        m_loop.advance(kTick);
        ASSERT_EQ(m_progressPosts.size(), seq + 1);
        auto packet = m_console->waitForBody(kFileChunkType);
        ASSERT_TRUE(packet);
        auto piece = testsupport::parseFilePiece(packet->body);
        ASSERT_TRUE(piece);
        EXPECT_EQ(piece->seq, seq);
        EXPECT_EQ(piece->data.size(), seq < 2 ? std::size_t{307200} : 0u);
        backlog->store(transfer::FileSender::kMaxBacklogBytes + 1);
        m_loop.advance(kTick);
        EXPECT_EQ(m_progressPosts.size(), seq + 1) << "held after piece " << seq;
    }
    backlog->store(0);
    // With the backlog at zero, the queue is empty and the reader is done, so kIdleTicksToStop
    // ticks and a half end the sending with the completion box.
    m_loop.advance((transfer::FileSender::kIdleTicksToStop + 0.5) * kTick);
    EXPECT_EQ(boxTexts(),
              std::vector<std::string>{platform::localizedString("ZQ_NOTIFICATION_COMPLETED_FILE_UPLOAD")});
    // The backlog hook is cleared so the captured counter no longer feeds the sender.
    sender().setLinkBacklog({});
}

TEST_F(FileSending, APieceTheLinkRefusesEndsTheSendingWithTheFailureBox) {
    connectDirect();
    struct Case {
        const char* what;
        std::function<void()> breakLink;
    };
    // One case removes the session from the panel, the other closes the client's link.
    const std::vector<Case> cases = {
        {"no session", [&] { m_hub->setStudentClient(nullptr); }},
        {"link closed", [&] { m_client->getMVConn()->Close(); }},
    };
    const fs::path path = makeFile("notes.bin", 1024 * 1024);
    const std::string disconnected = platform::localizedString("ZQ_ALERT_SERVER_DISCONNECTED");
    std::vector<std::string> posted;
    platform::ObserverSet boxes;
    // The disconnection alert is left out; only the texts posted for other boxes are kept, in
    // order.
    boxes.add(panel::events::kMessage, nullptr, [&](const platform::Notification& n) {
        const std::string& text = n.dictionary()->at(panel::events::kKeyMessage);
        if (text != disconnected)
            posted.push_back(text);
    });
    for (const Case& c : cases) {
        m_progressPosts.clear();
        posted.clear();
        // The client is handed back to the panel before each case, because the first case takes it
        // away.
        m_hub->setStudentClient(m_client);
        ASSERT_EQ(m_hub->sendFileToServer({path.string()}), nullptr) << c.what;
        awaitReader();
        m_loop.advance(transfer::FileSender::kTickSeconds);
        ASSERT_EQ(m_progressPosts.size(), 1u) << c.what;
        c.breakLink();
        m_loop.advance(transfer::FileSender::kTickSeconds);
        EXPECT_FALSE(sender().isRunning()) << c.what;
        m_loop.advance(2.0);
        EXPECT_EQ(m_progressPosts.size(), 1u) << c.what; // the rest of the file is dropped
        // After the failure the queue is emptied and no further piece goes out.
        EXPECT_EQ(sender().queuedPieces(), 0u) << c.what;
        // Box texts as posted: the lost link's own box, which follows, retitles every open box.
        EXPECT_EQ(posted, std::vector<std::string>{platform::localizedString(
                              "ZQ_NOTIFICATION_FAILED_FILE_UPLOAD_LINK")})
            << c.what;
    }
}

TEST_F(FileSending, TicksWhileTheReaderIsBusyAreNotIdle) {
    connectDirect();
    // The first post blocks, so the reader holds one piece and cannot read more.
    holdWorkerAtPiece(1); // the reader is slow from its first piece on
    const fs::path path = makeFile("slow.bin", 2 * 307200);
    ASSERT_EQ(m_hub->sendFileToServer({path.string()}), nullptr);
    ASSERT_TRUE(workerHeld());
    m_loop.advance(transfer::FileSender::kTickSeconds); // the one piece read goes out
    EXPECT_EQ(m_progressPosts.size(), 1u);
    // Far longer than the idle stop: an empty queue whose reader has not finished is no idle time.
    m_loop.advance(3 * transfer::FileSender::kIdleTicksToStop * transfer::FileSender::kTickSeconds);
    EXPECT_TRUE(sender().isRunning());
    EXPECT_TRUE(boxTexts().empty());
    release();
    ASSERT_TRUE(m_loop.runUntil([&] { return sender().readerFinished(); }));
    m_loop.advance(2 * transfer::FileSender::kTickSeconds);
    // Two data pieces and the closing piece make three posts in all.
    EXPECT_EQ(m_progressPosts.size(), 3u);
    m_loop.advance(transfer::FileSender::kIdleTicksToStop * transfer::FileSender::kTickSeconds);
    EXPECT_EQ(boxTexts(),
              std::vector<std::string>{platform::localizedString("ZQ_NOTIFICATION_COMPLETED_FILE_UPLOAD")});
}

TEST_F(FileSending, ADropAfterAFailedSendingNeverWaitsForItsReader) {
    connectDirect();
    // The second post blocks, so after one tick piece 0 is out, piece 1 is queued and the reader
    // is stuck.
    holdWorkerAtPiece(2);
    const fs::path first = makeFile("first.bin", 4 * 307200);
    ASSERT_EQ(m_hub->sendFileToServer({first.string()}), nullptr);
    ASSERT_TRUE(workerHeld()); // its reader is stuck after its second piece
    m_loop.advance(transfer::FileSender::kTickSeconds);
    ASSERT_EQ(m_progressPosts.size(), 1u);
    m_client->getMVConn()->Close();
    m_loop.advance(transfer::FileSender::kTickSeconds);
    ASSERT_FALSE(sender().isRunning());
    // Set aside while its reader is stuck: the drop returns on the main thread without it.
    m_client.reset();
    connectDirect();
    const fs::path second = makeFile("second.bin", 10);
    ASSERT_EQ(m_hub->sendFileToServer({second.string()}), nullptr);
    // The stuck reader has been set aside rather than waited for, and is counted as retired.
    EXPECT_EQ(sender().retiredWorkers(), 1u);
    release();
    ASSERT_TRUE(m_loop.runUntil([&] { return sender().readerFinished(); }));
    m_progressPosts.clear();
    m_loop.advance(3 * transfer::FileSender::kTickSeconds);
    // Only the second file's pieces went out, none of the first's.
    EXPECT_EQ(m_progressPosts, (std::vector<std::string>{"0", "1"}));
    for (std::uint32_t seq = 0; seq <= 1; ++seq) {
        auto packet = m_console->waitForBody(kFileChunkType);
        ASSERT_TRUE(packet);
        auto piece = testsupport::parseFilePiece(packet->body);
        ASSERT_TRUE(piece);
        EXPECT_EQ(piece->name, "03_Kim_second.bin");
        EXPECT_EQ(piece->seq, seq);
    }
}

TEST_F(FileSending, OnTheRelayEachPieceGoesOutWrapped) {
    connectRelay();
    // 307205 bytes give one full piece, one of 5 bytes, and the closing piece, so splitCount is 2.
    const fs::path path = makeFile("notes.bin", 307200 + 5);
    const std::string content = readAll(path);
    ASSERT_EQ(m_hub->sendFileToServer({path.string()}), nullptr);
    for (std::uint32_t seq = 0; seq <= 2; ++seq) {
        awaitReader();
        m_loop.advance(transfer::FileSender::kTickSeconds);
        auto packet = m_relay->waitForBody(kFileChunkType);
        ASSERT_TRUE(packet) << seq;
        ASSERT_TRUE(packet->envelope) << "a bare piece on the relay link";
        // On the relay each piece arrives inside an envelope of type 13 and is parsed from its
        // payload.
        EXPECT_EQ(packet->type(), 13);
        auto piece = testsupport::parseFilePiece(packet->payload());
        ASSERT_TRUE(piece);
        EXPECT_EQ(piece->splitCount, 2u);
        EXPECT_EQ(piece->seq, seq);
        EXPECT_EQ(piece->name, "03_Kim_notes.bin");
        // For sequence 2 the offset is capped at the size, leaving an empty substring for the
        // closing piece.
        const std::size_t offset = std::min<std::size_t>(seq * 307200, content.size());
        EXPECT_TRUE(piece->data == bytesOf(content.substr(offset, seq < 2 ? 307200 : 0)));
    }
}

} // namespace
