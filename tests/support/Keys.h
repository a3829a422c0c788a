#pragma once

#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace testsupport {

// Waits until the window is the active one, the one the keyboard goes to. Under Wayland the
// compositor activates a window it maps and Qt cannot ask for it (QTest::qWaitForWindowActive
// only warns there): the window's own state, which the compositor sets, is waited for instead.
inline bool waitForWindowActive(QWidget *window)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return QTest::qWaitForWindowActive(window);
    return QTest::qWaitForWindowExposed(window)
        && QTest::qWaitFor([window] { return window->isActiveWindow(); });
}

// A key pressed and released as the keyboard does it: through the window system to whichever
// control of the window has the focus, not sent to a chosen widget.
inline void pressKey(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QWindow *handle = window->window()->windowHandle();
    QTest::keyClick(handle, key, modifiers);
}

// Text typed on the keyboard into the control that has the focus.
inline void typeText(QWidget *window, const QString &text)
{
    QWindow *handle = window->window()->windowHandle();
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, handle, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

} // namespace testsupport
