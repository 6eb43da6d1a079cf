#include "panel/TouchLockViewWindow.h"

#include "platform/Screens.h"
#include "platform/desktop/Images.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace panel {
namespace {

constexpr int kLockIconSize = 128;

void setOpacity(QWidget* widget, double opacity);

// The lock view: on the primary screen the picture fills it and the symbol sits in its middle;
// every other monitor the window reaches (the X server keeps it over all of them) shows the same
// picture and symbol, which follow the monitors as they come, go and change.
class TouchLockView : public QWidget {
public:
    QLabel* picture = nullptr;
    QLabel* icon = nullptr;

    TouchLockView() {
        auto watch = [this](QScreen* screen) {
            QObject::connect(screen, &QScreen::geometryChanged, this, [this] { layOut(); });
        };
        for (QScreen* screen : QGuiApplication::screens())
            watch(screen);
        QObject::connect(qApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
            watch(screen);
            layOut();
        });
        QObject::connect(qApp, &QGuiApplication::screenRemoved, this, [this] { layOut(); });
        QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, this, [this] { layOut(); });
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        layOut();
    }
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        layOut();
    }

private:
    // A screen's area in this view's coordinates, as much of it as the view covers.
    QRect covered(const QScreen* screen) const {
        return rect().intersected(
            QRect(mapFromGlobal(screen->geometry().topLeft()), screen->geometry().size()));
    }
    void place(QLabel* pictureLabel, QLabel* iconLabel, const QRect& area) {
        pictureLabel->setGeometry(area);
        pictureLabel->setPixmap(
            desktop::images::named(TouchLockViewController::kLockPicture, area.size(), devicePixelRatioF()));
        iconLabel->move(area.center() - QPoint(kLockIconSize / 2, kLockIconSize / 2));
    }
    void layOut() {
        if (!picture || !icon)
            return;
        const QScreen* primary = QGuiApplication::primaryScreen();
        const QRect main = primary ? covered(primary) : QRect();
        place(picture, icon, main.isEmpty() ? rect() : main);
        std::vector<QRect> others;
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect area = covered(screen);
            if (screen != primary && !area.isEmpty() && area != main)
                others.push_back(area);
        }
        m_covers.resize(std::min(m_covers.size(), others.size()));
        while (m_covers.size() < others.size()) {
            // Qt children, deleted by their owners here before the view deletes what is left.
            auto coverPicture = std::make_unique<QLabel>(this);
            coverPicture->setScaledContents(true);
            setOpacity(coverPicture.get(), TouchLockViewController::kLockPictureOpacity);
            auto coverIcon = std::make_unique<QLabel>(this);
            coverIcon->setFixedSize(kLockIconSize, kLockIconSize);
            coverIcon->setPixmap(icon->pixmap());
            setOpacity(coverIcon.get(), TouchLockViewController::kLockIconOpacity);
            coverPicture->show();
            coverIcon->show();
            m_covers.emplace_back(std::move(coverPicture), std::move(coverIcon));
        }
        for (std::size_t i = 0; i < others.size(); ++i)
            place(m_covers[i].first.get(), m_covers[i].second.get(), others[i]);
        icon->raise();
        for (auto& cover : m_covers)
            cover.second->raise();
    }

    // The picture and the symbol over each monitor but the primary one.
    std::vector<std::pair<std::unique_ptr<QLabel>, std::unique_ptr<QLabel>>> m_covers;
};

void setOpacity(QWidget* widget, double opacity) {
    auto* effect = new QGraphicsOpacityEffect(widget); // owned by the widget
    effect->setOpacity(opacity);
    widget->setGraphicsEffect(effect);
}

} // namespace

TouchLockViewWindow::TouchLockViewWindow() : desktop::Window(Style::Borderless) {
    setSeeThrough(true);
    // Under an X11 window manager a covered window keeps the keyboard focus and the manager its key
    // bindings (Alt+F4 on the panel, Alt+Tab, desktop switching): the lock takes both devices.
    setHoldsInput(true);
}

std::unique_ptr<QWidget> TouchLockViewController::loadView() {
    auto view = std::make_unique<TouchLockView>();
    m_imageViewLock = new QLabel(view.get());
    m_imageViewLock->setScaledContents(true);
    m_imageViewLockIcon = new QLabel(view.get());
    m_imageViewLockIcon->setFixedSize(kLockIconSize, kLockIconSize);
    m_imageViewLockIcon->setPixmap(desktop::images::named(kLockIcon, QSize(kLockIconSize, kLockIconSize)));
    view->picture = m_imageViewLock;
    view->icon = m_imageViewLockIcon;
    return view;
}

void TouchLockViewController::viewDidLoad() {
    setOpacity(m_imageViewLock, kLockPictureOpacity);
    setOpacity(m_imageViewLockIcon, kLockIconOpacity);
}

TouchLockViewWindowController::TouchLockViewWindowController()
    : desktop::WindowController(std::make_unique<TouchLockViewWindow>(),
                                std::make_unique<TouchLockViewController>()) {}

void TouchLockViewWindowController::windowDidLoad() {
    // The whole primary screen except the menu bar.
    const double width = platform::screens::clientWidth();
    const double height = platform::screens::clientHeight() - platform::screens::menuBarHeight();
    window()->setFrame({0.0, 0.0, width, height});
    window()->setLevel(desktop::level::kLockScreen);
}

void registerLockViewWindow() {
    desktop::WindowRegistry::registerFactory(desktop::storyboard::kLockViewWindow, [] {
        return std::make_shared<TouchLockViewWindowController>();
    });
}

} // namespace panel
