#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QWidget>

namespace platform {

// What a screen reader says of a control whose caption says little on its own ("RAZ", a
// formula, no caption at all): its name, and what it does when there is more to tell.
void describeForScreenReader(
    QWidget *control, const QString &name, const QString &description = QString());

// Tells a screen reader short messages without taking the focus. Each message is an object of
// the notification role of its own, never seen on the screen, that shows itself to assistive
// tools: the way a desktop notification reaches them, and one that keeps its words while a
// screen reader comes to read it, however soon the next message follows. Qt 6.4 has no
// announcement of its own.
class Announcer : public QObject
{
    Q_OBJECT

public:
    // The messages belong to window, whose assistive tools' tree they join.
    explicit Announcer(QWidget *window);

    void announce(const QString &message);

private:
    QWidget *m_window;
    QList<QPointer<QWidget>> m_messages; // the latest last; the window owns them
};

// A progress bar whose value reaches assistive tools only when announceValue() is called, so
// that a screen reader hears the progress of a long run now and then rather than at every
// step; the bar on the screen follows every step.
class ProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit ProgressBar(QWidget *parent);

    // The value assistive tools read.
    int announcedValue() const { return m_announced; }
    void announceValue();

private:
    int m_announced = 0;
};

} // namespace platform
