/*
 * Builds and runs the borderless chat window in which the student exchanges lines with the
 * teacher. loadView lays out a draggable title strip with a close button, a read-only log and an
 * input row with a send button; viewDidLoad must follow it, because it colours, sizes and relabels
 * those widgets. A sent line is checked against the length limits, echoed into the log and posted
 * as kStudentChat, which StudentClient::onReceivedStudentChat turns into a chat command. Teacher
 * lines come in through callbackOnReceivedTeacherChat. The close button and the window's own close
 * both call chatWillClose, and MessageWindowController centres the window on the client screen.
 */
#include "chat/MessageWindow.h"

#include "chat/ChatText.h"
#include "chat/NSCustomScroller.h"
#include "client/ClientEvents.h"
#include "panel/AppDelegate.h"
#include "panel/CGColorHex.h"
#include "panel/MainViewController.h"
#include "panel/MessageboxWindow.h"
#include "panel/PanelEvents.h"
#include "platform/LocalTime.h"
#include "platform/LocalizedStrings.h"
#include "platform/Screens.h"
#include "platform/desktop/Images.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace chat {
namespace {

// Fixed window size in pixels; windowDidLoad centres a frame of this size on the client area.
constexpr int kWindowWidth = 420;
constexpr int kWindowHeight = 480;
// Height of the input row, which includes kMargin on every side of the text field and send button.
constexpr int kSubViewHeight = 96;
constexpr int kMargin = 8;
// The send and close images (resources/images/chat_btn_*) are 160 x 44 with their label in an
// 18-unit font. The buttons draw them at the scale that makes the label as tall as the log's font:
// squeezed into a small button the label was a few pixels high and hard to read.
constexpr int kButtonImageWidth = 160;
constexpr int kButtonImageHeight = 44;
constexpr int kButtonImageLabelSize = 18;
// Integer arithmetic that multiplies before it divides: a kFontSize of 18 gives the image's own
// 160 x 44, and a kFontSize of 9 gives 80 x 22.
constexpr QSize kButtonSize{
    kButtonImageWidth * MessageWindowViewController::kFontSize / kButtonImageLabelSize,
    kButtonImageHeight* MessageWindowViewController::kFontSize / kButtonImageLabelSize};
// The title strip holds the close button with a few pixels above and below it.
constexpr int kTitleHeight = kButtonSize.height() + kMargin;
constexpr int kScrollerWidth = 14;
// viewDidLoad swaps these default images for the _en pair when the preferred language starts with
// "en".
constexpr const char* kSendImage = "chat_btn_send_normal";
constexpr const char* kCloseImage = "chat_btn_close_normal";
constexpr const char* kSendImageEnglish = "chat_btn_send_normal_en";
constexpr const char* kCloseImageEnglish = "chat_btn_close_normal_en";
constexpr const char* kKoreanPrefix = "ko";
constexpr const char* kEnglishPrefix = "en";

// Sets both the Window and Base roles, so the colour shows on plain widgets and on text views and
// their viewports alike. autoFill makes Qt paint the Window role at all.
void colourBackground(QWidget* widget, const QColor& colour) {
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, colour);
    pal.setColor(QPalette::Base, colour);
    widget->setPalette(pal);
}

// The icon is scaled to the whole button, so the image fills it. The caller must add the button to
// a layout, which gives it a parent.
QPushButton* imageButton(const char* image, QSize size) {
    auto* button = new QPushButton; // owned by the layout's widget
    button->setFlat(true);
    button->setFixedSize(size);
    button->setIcon(desktop::images::icon(image));
    button->setIconSize(size);
    return button;
}

// Return in the input sends the line (the key is then taken, so no stray line feed stays behind);
// Shift+Return starts a new line.
class ReturnSends : public QObject {
public:
    ReturnSends(QObject* parent, std::function<void()> send) : QObject(parent), m_send(std::move(send)) {}

protected:
    // Return and keypad Enter without Shift call m_send, and returning true swallows the key.
    // Every other event, including Shift+Return, falls through to the input's normal handling.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                !(key->modifiers() & Qt::ShiftModifier)) {
                m_send();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_send;
};

} // namespace

MessageWindow::MessageWindow() : desktop::Window(Style::Borderless) {}

MessageWindowTitleView::MessageWindowTitleView(QWidget* parent) : QWidget(parent) {}

// Maps the event into window coordinates with y flipped to count up from the window's bottom. In a
// 480-high window, a point 10 pixels below the top gives y = 470.
QPointF MessageWindowTitleView::locationInWindow(const QMouseEvent* event) const {
    const QWidget* top = window();
    const QPointF inWindow = mapTo(top, event->position());
    return {inWindow.x(), top->height() - inWindow.y()};
}

// Stores the grab point inside the window; mouseMoveEvent keeps that point under the cursor.
void MessageWindowTitleView::mousePressEvent(QMouseEvent* event) {
    const QPointF at = locationInWindow(event);
    m_fRemainX = static_cast<float>(at.x());
    m_fRemainY = static_cast<float>(at.y());
    event->accept();
}

// Shifts the frame origin by the cursor's offset from the grab point. Pressed at (100, 470) and
// now at (110, 465), the origin moves by +10 and -5, which puts the grab point back under the
// cursor. Does nothing unless the left button is held and the top window is a desktop::Window.
void MessageWindowTitleView::mouseMoveEvent(QMouseEvent* event) {
    auto* agentWindow = dynamic_cast<desktop::Window*>(window());
    if (!agentWindow || !(event->buttons() & Qt::LeftButton))
        return;
    const desktop::Frame frame = agentWindow->frame();
    const QPointF at = locationInWindow(event);
    agentWindow->setFrameOrigin(frame.x + (static_cast<float>(at.x()) - m_fRemainX),
                                frame.y + (static_cast<float>(at.y()) - m_fRemainY));
    event->accept();
}

// The clock stamps the teacher header of each received line.
MessageWindowViewController::MessageWindowViewController(platform::NotificationCenter& center)
    : m_pNotificationCenter(center), m_clock(platform::localNow) {}

// The log is the only row with stretch 1, so the title and input rows keep their fixed heights.
// The label's stretch pushes the close button to the right edge. The raw widget pointers are owned
// by the view through Qt parenting.
std::unique_ptr<QWidget> MessageWindowViewController::loadView() {
    auto view = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(view.get()); // Qt children: owned by the view
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_messageWindowTitleView = new MessageWindowTitleView;
    m_messageWindowTitleView->setFixedHeight(kTitleHeight);
    auto* titleRow = new QHBoxLayout(m_messageWindowTitleView);
    titleRow->setContentsMargins(kMargin, 0, kMargin, 0);
    m_tfMessageWindow = new QLabel(QString::fromUtf8(kTitle));
    m_tfMessageWindow->setStyleSheet("color: #FFFFFF;");
    m_btnClose = imageButton(kCloseImage, kButtonSize);
    titleRow->addWidget(m_tfMessageWindow, 1);
    titleRow->addWidget(m_btnClose);
    column->addWidget(m_messageWindowTitleView);

    m_textView = new QTextEdit;
    m_textView->setReadOnly(true);
    m_textView->setFrameShape(QFrame::NoFrame);
    auto* scroller = new NSCustomScroller(Qt::Vertical);
    scroller->setFixedWidth(kScrollerWidth);
    // The text edit takes the custom scroller in place of its own scroll bar.
    m_textView->setVerticalScrollBar(scroller);
    column->addWidget(m_textView, 1);

    m_messageWindowSubView = new QWidget;
    m_messageWindowSubView->setFixedHeight(kSubViewHeight);
    auto* inputRow = new QHBoxLayout(m_messageWindowSubView);
    inputRow->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    m_tfChat = new QPlainTextEdit;
    m_tfChat->setStyleSheet("color: #FFFFFF; background: #2A3142;");
    m_btnSend = imageButton(kSendImage, kButtonSize);
    inputRow->addWidget(m_tfChat, 1);
    // AlignBottom keeps the send button at the bottom of the input row when the input grows taller
    // than the button.
    inputRow->addWidget(m_btnSend, 0, Qt::AlignBottom);
    column->addWidget(m_messageWindowSubView);

    QObject::connect(m_btnSend, &QPushButton::clicked, [this] { onClickSend(); });
    QObject::connect(m_btnClose, &QPushButton::clicked, [this] { onClickClose(); });
    return view;
}

// m_font takes the log's family at a pixel size of kFontSize, and insertText applies it to every
// fragment. setMaximumBlockCount drops the oldest blocks once the log passes kMaxLogBlocks.
void MessageWindowViewController::viewDidLoad() {
    colourBackground(m_messageWindowTitleView, CGColorHex::getCGColorHex(kBarColor));
    colourBackground(m_messageWindowSubView, CGColorHex::getCGColorHex(kBarColor));
    m_font = QFont(m_textView->font().family());
    m_font.setPixelSize(kFontSize); // points of the screen, not of the printer
    m_backgroundColor = CGColorHex::getNSColorHex(kBackgroundColor);
    m_fontChatLogColor = CGColorHex::getNSColorHex(kChatLogColor);
    m_fontChatId = CGColorHex::getNSColorHex(kChatIdColor);
    m_fontChatContentColor = CGColorHex::getNSColorHex(kChatContentColor);
    m_textView->setFont(m_font);
    m_textView->document()->setMaximumBlockCount(kMaxLogBlocks);
    colourBackground(m_textView->viewport(), m_backgroundColor);
    colourBackground(m_textView, m_backgroundColor);
    m_tfChat->setProperty("tag", kInputTag);
    // The filter is parented to the input, so it is deleted with it.
    m_tfChat->installEventFilter(new ReturnSends(m_tfChat, [this] { onClickSend(); }));
    // Reset on every load, so the first teacher line after opening is not followed by a scroll.
    m_bFirst = true;
    const std::string language = platform::firstPreferredLanguage();
    // "en-US" switches to the English images and title. "ko-KR" or any other language keeps the
    // defaults.
    if (language.rfind(kKoreanPrefix, 0) != 0 && language.rfind(kEnglishPrefix, 0) == 0) {
        m_btnSend->setIcon(desktop::images::icon(kSendImageEnglish));
        m_btnClose->setIcon(desktop::images::icon(kCloseImageEnglish));
        m_tfMessageWindow->setText(kEnglishTitle);
    }
}

void MessageWindowViewController::viewDidAppear() {
    m_tfChat->setFocus();
}

// The input's text is passed on as a UTF-8 std::string.
void MessageWindowViewController::onClickSend() {
    sendToTeacherMsg(m_tfChat->toPlainText().toStdString());
}

// The length checks run before the empty check. An over-long line raises a caution box that never
// closes by itself and leaves the input untouched. An empty line does nothing. Otherwise the raw
// text is echoed with a blank line after it, the wire form goes out under kKeyChat, and the input
// is cleared.
void MessageWindowViewController::sendToTeacherMsg(const std::string& text) {
    const std::string wire = chat::wireText(text);
    if (!chat::withinLineLimit(text) || !chat::fitsChatRequest(wire)) {
        // The input keeps the text so the student can shorten it.
        panel::postMessagebox({{panel::events::kKeyMessage, platform::localizedString(kTooLongKey)},
                               {panel::events::kKeyCloseTime, panel::MessageboxViewController::kNeverClose},
                               {panel::events::kKeyMsgLv, panel::events::kMsgLvCautionText}});
        return;
    }
    if (text.empty())
        return;
    insertText(chat::kStudentHeader, m_fontChatId);
    insertText(text + "\n\n", m_fontChatContentColor);
    m_pNotificationCenter.post(client::events::kStudentChat, this,
                               platform::Dictionary{{client::events::kKeyChat, wire}});
    m_tfChat->clear();
}

// A kNoText message adds nothing to the log but still uses up m_bFirst or scrolls.
void MessageWindowViewController::callbackOnReceivedTeacherChat(const std::string& text) {
    if (text != kNoText) {
        insertText(chat::teacherHeader(m_clock()), m_fontChatLogColor);
        insertText(text + "\n", m_fontChatContentColor);
    }
    // The first line after the window opens is never followed by a scroll.
    if (m_bFirst) {
        m_bFirst = false;
        return;
    }
    scrollToEnd();
}

// Each call makes a new cursor at the document's end, so text is always appended whatever the
// reader has selected, in the given colour and in m_font.
void MessageWindowViewController::insertText(const std::string& text, const QColor& color) {
    QTextCursor cursor(m_textView->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(color);
    format.setFont(m_font);
    cursor.insertText(QString::fromStdString(text), format);
}

// A document shorter than kScrollMinHeight keeps its scroll position; a taller one scrolls to the
// scroll bar's maximum.
void MessageWindowViewController::scrollToEnd() {
    const int documentHeight = static_cast<int>(m_textView->document()->size().height());
    if (documentHeight < kScrollMinHeight)
        return;
    QScrollBar* bar = m_textView->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void MessageWindowViewController::onClickClose() {
    chatWillClose();
    if (desktop::WindowController* owner = windowController())
        owner->close();
}

// Clears the main view's open-chat flag; does nothing when there is no main view controller.
void MessageWindowViewController::chatWillClose() {
    if (auto hub = panel::AppDelegate::shared().getMainViewController())
        hub->setIsOpenChatView(false);
}

MessageWindowController::MessageWindowController()
    : desktop::WindowController(std::make_unique<MessageWindow>(),
                                std::make_unique<MessageWindowViewController>()) {}

// On a 1920 x 1080 client area this gives x = (1920 - 420) / 2 = 750 and y = (1080 - 480) / 2 =
// 300.
void MessageWindowController::windowDidLoad() {
    window()->setLevel(desktop::level::kPanel);
    const double x = (platform::screens::clientWidth() - kWindowWidth) / 2.0;
    const double y = (platform::screens::clientHeight() - kWindowHeight) / 2.0;
    window()->setFrame({x, y, kWindowWidth, kWindowHeight});
}

// Always answers true, so a close is never refused; it only clears the open-chat flag first.
bool MessageWindowController::windowShouldClose() {
    if (auto* content = dynamic_cast<MessageWindowViewController*>(contentViewController()))
        content->chatWillClose();
    return true;
}

// Each request for kMessageWindow makes a new controller.
void registerChatWindows() {
    desktop::WindowRegistry::registerFactory(desktop::storyboard::kMessageWindow,
                                             [] { return std::make_shared<MessageWindowController>(); });
}

} // namespace chat
