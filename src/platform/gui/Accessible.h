#pragma once

#include <QProgressBar>
#include <QString>
#include <QWidget>

namespace platform {

// What a screen reader says of a control whose caption says little on its own ("RAZ", a
// formula, no caption at all): its name, and what it does when there is more to tell.
void describeForScreenReader(
    QWidget *control, const QString &name, const QString &description = QString());

// Tells a screen reader a short message without taking the focus: an object of the
// notification role, never seen on the screen, that shows itself to assistive tools with each
// message, the way a desktop notification reaches them. Qt 6.4 has no announcement of its own.
class Announcer : public QWidget
{
    Q_OBJECT

public:
    explicit Announcer(QWidget *parent);

    void announce(const QString &message);
    // The last message, which assistive tools read as the object's name.
    QString message() const { return m_message; }

private:
    QString m_message;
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
