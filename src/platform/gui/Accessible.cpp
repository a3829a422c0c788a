/*
 * Gives a screen reader words that plain Qt widgets would not. A factory, installed once, hands Qt
 * an interface for each announced message and for each ProgressBar. A message uses the
 * notification role and its text as name. A ProgressBar uses a value interface that reads the
 * announced value rather than the one on screen. Announcer shows one zero-size, unfocusable widget
 * per message, which is when a screen reader speaks it. Both constructors install the factory,
 * because Qt keeps whatever interface it is first given.
 */
#include "platform/gui/Accessible.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

namespace platform {

namespace {

// One message of an Announcer: nothing to see, click or reach with Tab.
class AnnouncedMessage : public QWidget
{
    Q_OBJECT

public:
    AnnouncedMessage(const QString &message, QWidget *window)
        : QWidget(window)
        , m_message(message)
    {
        setObjectName(QStringLiteral("lblAnnouncement"));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Zero size keeps the shown widget off the screen while it still counts as showing.
        setGeometry(0, 0, 0, 0);
    }

    QString message() const { return m_message; }

private:
    QString m_message;
};

class AccessibleMessage : public QAccessibleWidget
{
public:
    explicit AccessibleMessage(AnnouncedMessage *message)
        : QAccessibleWidget(message, QAccessible::Notification)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<const AnnouncedMessage *>(object())->message();
        return QAccessibleWidget::text(t);
    }
};

class AccessibleProgressBar : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit AccessibleProgressBar(ProgressBar *bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar)
    {
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return percentText();
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return bar()->announcedValue(); }
    void setCurrentValue(const QVariant &) override { } // the run sets it, never the user
    QVariant maximumValue() const override { return bar()->maximum(); }
    QVariant minimumValue() const override { return bar()->minimum(); }
    QVariant minimumStepSize() const override { return 0; }

private:
    const ProgressBar *bar() const { return static_cast<const ProgressBar *>(object()); }

    // As the bar writes it, "42 %", but of the announced value.
    QString percentText() const
    {
        // qint64 keeps the difference of two ints from overflowing; a span of zero or less gives
        // no text. Example: minimum 0, maximum 3, announced 2 gives 2*100/3 = 66, so "66 %" with a
        // no-break space.
        const qint64 span = qint64(bar()->maximum()) - bar()->minimum();
        if (span <= 0)
            return QString();
        const qint64 done = qint64(bar()->announcedValue()) - bar()->minimum();
        return QStringLiteral("%1\u00A0%").arg(done * 100 / span);
    }
};

QAccessibleInterface *accessibleFactory(const QString &, QObject *object)
{
    // Any other object gets nullptr, which leaves it to Qt's own interfaces.
    if (auto *message = qobject_cast<AnnouncedMessage *>(object))
        return new AccessibleMessage(message);
    if (auto *bar = qobject_cast<ProgressBar *>(object))
        return new AccessibleProgressBar(bar);
    return nullptr;
}

// Before the first object of ours is asked for its interface, which Qt keeps from then on.
void installFactory()
{
    // A function-local static is initialised once, even with several threads.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

void describeForScreenReader(QWidget *control, const QString &name, const QString &description)
{
    control->setAccessibleName(name);
    // An empty description leaves any earlier one in place.
    if (!description.isEmpty())
        control->setAccessibleDescription(description);
}

Announcer::Announcer(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    installFactory();
}

void Announcer::announce(const QString &message)
{
    // A few of the latest stay, for a screen reader still busy with the one before.
    constexpr qsizetype kept = 8;
    while (m_messages.size() >= kept)
        delete m_messages.takeFirst().data();
    auto *shown = new AnnouncedMessage(message, m_window);
    m_messages.append(shown);
    // A screen reader speaks a notification when it starts showing.
    shown->show();
}

ProgressBar::ProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
    installFactory();
}

void ProgressBar::announceValue()
{
    // An unchanged value sends no event, so calling this between steps stays silent.
    if (m_announced == value())
        return;
    m_announced = value();
    QAccessibleValueChangeEvent changed(this, m_announced);
    QAccessible::updateAccessibility(&changed);
}

} // namespace platform

#include "Accessible.moc"
