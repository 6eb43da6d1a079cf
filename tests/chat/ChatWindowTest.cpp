// The chat window as the main view controller opens it for the teacher's lines: lines that come
// before it has opened, the header's time format, "-1", the student's line as posted to the client
// object, the length limit, and a fresh log after closing.
#include "chat/MessageWindow.h"
#include "chat/NSCustomScroller.h"
#include "client/ClientEvents.h"
#include "panel/MainViewController.h"
#include "platform/LocalizedStrings.h"
#include "platform/NotificationCenter.h"
#include "support/PanelTestSupport.h"

#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>

namespace {

using chat::MessageWindowViewController;

// Each test starts with the main window shown and the main view controller in hand, and records
// every student chat line the window posts, in order, in m_sent; TearDown drops the observer
// before the hub and window it might touch.
class ChatWindow : public paneltest::WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        m_main = desktop::WindowRegistry::instantiate(desktop::storyboard::kMainWindow);
        ASSERT_TRUE(m_main);
        m_main->showWindow();
        m_hub = panel::AppDelegate::shared().getMainViewController();
        ASSERT_TRUE(m_hub);
        // The value under kKeyChat is what the client object would receive, so assertions on
        // m_sent check the line after any widening, not as typed.
        m_observers.add(client::events::kStudentChat, nullptr, [this](const platform::Notification& n) {
            m_sent.push_back(n.dictionary()->at(client::events::kKeyChat));
        });
    }
    void TearDown() override {
        // The callback captures this, so it is removed before the members it writes go away.
        m_observers.removeAll();
        m_hub.reset();
        m_main.reset();
        WindowsTest::TearDown();
    }
    // Posts as the client would, through the default center; the window only opens on a later loop
    // turn, so tests run m_loop until idle before looking for it.
    static void teacher(const std::string& text) {
        platform::NotificationCenter::defaultCenter().post(
            client::events::kTeacherChat, nullptr, platform::Dictionary{{client::events::kKeyChat, text}});
    }
    // Null both when the chat window was never made and when it exists but is closed; tests use
    // null to mean no chat window is shown.
    MessageWindowViewController* chat() {
        auto controller = m_hub->chatWindowController();
        return controller && controller->isOpen()
                   ? dynamic_cast<MessageWindowViewController*>(controller->contentViewController())
                   : nullptr;
    }
    // Dereferences chat() unchecked, so callers assert it is non-null first.
    std::string log() { return chat()->logView()->toPlainText().toStdString(); }
    // The search resumes one past each match, so overlapping matches count: "aaa" holds "aa"
    // twice.
    static std::size_t occurrences(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    std::shared_ptr<desktop::WindowController> m_main;
    std::shared_ptr<panel::MainViewController> m_hub;
    platform::ObserverSet m_observers;
    std::vector<std::string> m_sent;
};

TEST_F(ChatWindow, TwoLinesBeforeTheWindowOpensAreBothShownOnce) {
    teacher("first line");
    teacher("second line");
    EXPECT_EQ(chat(), nullptr); // nothing opens off the main queue
    m_loop.runUntilIdle();
    ASSERT_NE(chat(), nullptr);
    EXPECT_TRUE(m_hub->isOpenedChatView());
    EXPECT_EQ(openWindows(desktop::level::kPanel).size(), 2u); // the panel and the chat
    EXPECT_EQ(occurrences(log(), "first line"), 1u);
    EXPECT_EQ(occurrences(log(), "second line"), 1u);
    // Each teacher line gets its own header, so two lines give exactly two headers.
    EXPECT_EQ(occurrences(log(), "] From Olvex Teacher\n"), 2u);
    EXPECT_LT(log().find("first line"), log().find("second line"));
}

TEST_F(ChatWindow, MinusOneIsNeitherShownNorOpensTheWindow) {
    teacher("-1");
    m_loop.runUntilIdle();
    EXPECT_EQ(chat(), nullptr);
    EXPECT_FALSE(m_hub->isOpenedChatView());
    teacher("hello");
    teacher("-1");
    m_loop.runUntilIdle();
    ASSERT_NE(chat(), nullptr);
    // Only "hello" gets a header; the "-1" posted after it adds neither a header nor a line of its
    // own.
    EXPECT_EQ(occurrences(log(), "From Olvex Teacher"), 1u);
    EXPECT_EQ(log().find("\n-1\n"), std::string::npos);
}

TEST_F(ChatWindow, TheHeaderCarriesTheLocalTimeWithAnUnpaddedHour) {
    teacher("opening");
    m_loop.runUntilIdle();
    ASSERT_NE(chat(), nullptr);
    // tm_year counts from 1900 and tm_mon from zero, so these fields mean 2024-03-07 09:05:03; the
    // expected header writes the hour as "9", not "09".
    chat()->setClock([] {
        std::tm at{};
        at.tm_year = 2024 - 1900;
        at.tm_mon = 2;
        at.tm_mday = 7;
        at.tm_hour = 9;
        at.tm_min = 5;
        at.tm_sec = 3;
        return at;
    });
    teacher("at five past nine");
    m_loop.runUntilIdle();
    EXPECT_NE(log().find("[2024-03-07 9:05:03] From Olvex Teacher\nat five past nine\n"), std::string::npos);
}

TEST_F(ChatWindow, TheStudentsLineIsLoggedAndPostedWithWidenedCommas) {
    teacher("question?");
    m_loop.runUntilIdle();
    ASSERT_NE(chat(), nullptr);
    chat()->inputField()->setPlainText("a,b");
    QTest::keyClick(chat()->inputField(), Qt::Key_Return);
    // The comma reaches the client object as "&comma;" with a line feed added, while the log keeps
    // "a,b" as typed.
    EXPECT_EQ(m_sent, std::vector<std::string>{"a&comma;b\n"});
    EXPECT_NE(log().find("Write to Teacher:\na,b\n\n"), std::string::npos);
    EXPECT_TRUE(chat()->inputField()->toPlainText().isEmpty());
    chat()->sendToTeacherMsg(""); // an empty line sends nothing
    EXPECT_EQ(m_sent.size(), 1u);
}

TEST_F(ChatWindow, ALineOf512UnitsIsRefusedAndKeptAndOneOf511CommasIsSent) {
    teacher("write a lot");
    m_loop.runUntilIdle();
    ASSERT_NE(chat(), nullptr);
    // 511 letters and one character beyond the basic plane: 513 UTF-16 units.
    const std::string tooLong = std::string(511, 'x') + "\xF0\x9F\x98\x80";
    // The limit counts UTF-16 units before widening: 512 commas are 512 units, and 511 letters
    // plus one emoji are 511 + 2 = 513, so both are refused, while 511 commas pass below.
    for (const std::string& refused : {std::string(512, ','), tooLong}) {
        chat()->inputField()->setPlainText(QString::fromStdString(refused));
        chat()->onClickSend();
        m_loop.runUntilIdle();
        EXPECT_TRUE(m_sent.empty());
        // A refused line stays in the field, so the student can shorten it instead of retyping it.
        EXPECT_EQ(chat()->inputField()->toPlainText().toStdString(), refused);
        const auto boxes = openWindows(desktop::level::kMessageBox);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(labelText(boxes.back()).toStdString(), platform::localizedString("ZQ_VALIDATION_MAX_512"));
        // A caution that waits for the student's OK.
        EXPECT_EQ(boxIcon(boxes.back()), "messagebox_caution");
        EXPECT_TRUE(button(boxes.back())->isVisibleTo(boxes.back()));
        // The box is still visible after the loop advances, so it waits for the OK instead of
        // closing by itself.
        m_loop.advance(60);
        EXPECT_TRUE(boxes.back()->isVisible());
    }
    // The longest line, every unit widened seven times on the way out, is sent.
    chat()->inputField()->setPlainText(QString(511, QChar(',')));
    QTest::keyClick(chat()->inputField(), Qt::Key_Return);
    std::string widened;
    // 511 commas become 511 x 7 = 3577 bytes of "&comma;", followed by the line feed.
    for (int i = 0; i < 511; ++i)
        widened += "&comma;";
    EXPECT_EQ(m_sent, std::vector<std::string>{widened + "\n"});
    EXPECT_TRUE(chat()->inputField()->toPlainText().isEmpty());
}

TEST_F(ChatWindow, CloseAndReopenStartsAnEmptyLog) {
    teacher("before");
    m_loop.runUntilIdle();
    ASSERT_NE(chat(), nullptr);
    chat()->closeButton()->click();
    EXPECT_EQ(chat(), nullptr);
    EXPECT_FALSE(m_hub->isOpenedChatView());
    teacher("after");
    m_loop.runUntilIdle();
    ASSERT_NE(chat(), nullptr);
    EXPECT_EQ(log().find("before"), std::string::npos);
    EXPECT_NE(log().find("after"), std::string::npos);
}

TEST_F(ChatWindow, LaterTeacherLinesFollowATallLogToItsEndAndANewWindowStartsOver) {
    std::string tall;
    for (int i = 0; i < 40; ++i)
        tall += "line " + std::to_string(i) + "\n";
    auto bar = [this] { return chat()->logView()->verticalScrollBar(); };
    // Two rounds show that a reopened window again leaves its first line unscrolled and follows
    // later teacher lines.
    for (int window = 0; window < 2; ++window) {
        teacher(tall); // opens the window: its first line is never followed by a scroll
        m_loop.runUntilIdle();
        ASSERT_NE(chat(), nullptr);
        // Without a log this tall and a scroll range above zero, value 0 and maximum would be
        // equal, and the checks below could not tell top from bottom.
        ASSERT_GE(chat()->logView()->document()->size().height(),
                  MessageWindowViewController::kScrollMinHeight);
        ASSERT_GT(bar()->maximum(), 0);
        EXPECT_EQ(bar()->value(), 0) << "window " << window;
        teacher("next");
        m_loop.runUntilIdle();
        EXPECT_EQ(bar()->value(), bar()->maximum()) << "window " << window;
        // Moved back to the top so the next check shows the student's own line leaves the position
        // alone.
        bar()->setValue(0);
        chat()->sendToTeacherMsg("mine"); // the student's own lines never scroll
        EXPECT_EQ(bar()->value(), 0) << "window " << window;
        chat()->closeButton()->click();
        ASSERT_EQ(chat(), nullptr);
    }
}

// The teacher can send lines without end: the log keeps its newest paragraphs.
TEST_F(ChatWindow, TheLogKeepsItsNewestParagraphs) {
    constexpr int kLines = 1200;
    // Running the loop after each line shows the lines one at a time rather than in one batch, so
    // the cap on blocks is what drops old lines.
    for (int i = 0; i < kLines; ++i) {
        teacher("line " + std::to_string(i) + ".");
        m_loop.runUntilIdle();
    }
    ASSERT_NE(chat(), nullptr);
    EXPECT_LE(chat()->logView()->document()->blockCount(), MessageWindowViewController::kMaxLogBlocks);
    EXPECT_EQ(occurrences(log(), "line " + std::to_string(kLines - 1) + "."), 1u);
    EXPECT_EQ(occurrences(log(), "line 0."), 0u);
}

// Lines that come faster than the window shows them wait behind one queued block, no more than the
// log could show; the newest are shown in order.
TEST_F(ChatWindow, AFloodOfTeacherLinesWaitsBehindOneBlock) {
    constexpr int kLines = 10'000;
    for (int i = 0; i < kLines; ++i)
        teacher("line " + std::to_string(i) + ".");
    // 10,000 posts with the loop never run leave at most one queued task, so the lines are merged
    // rather than queued one by one.
    ASSERT_LE(m_loop.pendingCount(), 1u);
    m_loop.runUntilIdle();
    ASSERT_NE(chat(), nullptr);
    const std::string shown = log();
    EXPECT_EQ(occurrences(shown, "line " + std::to_string(kLines - 1) + "."), 1u);
    EXPECT_LT(shown.find("line " + std::to_string(kLines - 2) + "."),
              shown.find("line " + std::to_string(kLines - 1) + "."));
    EXPECT_EQ(occurrences(shown, "line 0."), 0u);
    // The header count equals kMaxShownTeacherLines, so only that many of the newest lines reach
    // the log.
    EXPECT_EQ(occurrences(shown, "] From Olvex Teacher\n"),
              static_cast<std::size_t>(MessageWindowViewController::kMaxShownTeacherLines));
}

// Rows of the button's picture that hold its white label: the label's drawn height.
int labelInkRows(QPushButton* button) {
    // Takes the first and last rows holding any near-white pixel (every channel above 230),
    // counting the rows between even when they hold none: white in rows 4 and 15 gives 12; no
    // white gives 0.
    const QImage image = button->grab().toImage();
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.red() > 230 && pixel.green() > 230 && pixel.blue() > 230) {
                first = first < 0 ? y : first;
                last = y;
                // One bright pixel settles the row, so the rest of it is skipped.
                break;
            }
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

// The labels drawn in the send and close images read at the size of the log's font (its capital
// letters' height at the least), in both languages' images.
TEST_F(ChatWindow, TheButtonsLabelsAreAsTallAsTheLogsFont) {
    for (const char* language : {"en-US", "ko-KR"}) {
        SCOPED_TRACE(language);
        // Setting the language before the window opens makes the window load that language's
        // button images.
        platform::setPreferredLanguagesForTesting({language});
        teacher("hello");
        m_loop.runUntilIdle();
        ASSERT_NE(chat(), nullptr);
        QFont font;
        font.setPixelSize(MessageWindowViewController::kFontSize);
        const int capital = QFontMetrics(font).capHeight();
        for (QPushButton* button : {chat()->closeButton(), chat()->sendButton()}) {
            EXPECT_GE(labelInkRows(button), capital);
            // The whole button shows inside its strip.
            EXPECT_LE(button->height(), button->parentWidget()->height());
        }
        // Closing and running the loop lets the next language open a fresh window rather than
        // reuse this one.
        chat()->onClickClose();
        m_loop.runUntilIdle();
    }
    // Restores the default languages so later tests are not affected.
    platform::setPreferredLanguagesForTesting({});
}

TEST_F(ChatWindow, TheDarkScrollerShowsItsTrackFirstAndThenANarrowerKnob) {
    chat::NSCustomScroller scroller(Qt::Vertical);
    scroller.resize(14, 200);
    scroller.setRange(0, 100);
    scroller.setPageStep(50);
    scroller.grab();
    // The first paint draws only the track; the knob appears on the second.
    EXPECT_FALSE(scroller.drewKnob());
    scroller.grab();
    EXPECT_TRUE(scroller.drewKnob());
    EXPECT_FALSE(scroller.isHorizontal());
    // The same option the scroller's own geometry yields lets the style's slider rect serve as the
    // reference: the knob is 6 pixels narrower and just as tall.
    QStyleOptionSlider option;
    option.initFrom(&scroller);
    option.orientation = Qt::Vertical;
    option.minimum = 0;
    option.maximum = 100;
    option.pageStep = 50;
    option.rect = scroller.rect();
    const QRect knob = scroller.style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                        QStyle::SC_ScrollBarSlider, &scroller);
    EXPECT_EQ(scroller.knobRect().width(), knob.width() - 6);
    EXPECT_EQ(scroller.knobRect().height(), knob.height());
}

} // namespace
