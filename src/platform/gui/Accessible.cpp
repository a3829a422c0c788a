#include "platform/gui/Accessible.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

namespace platform {

namespace {

class AccessibleAnnouncer : public QAccessibleWidget
{
public:
    explicit AccessibleAnnouncer(Announcer *announcer)
        : QAccessibleWidget(announcer, QAccessible::Notification)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<const Announcer *>(object())->message();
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
        const qint64 span = qint64(bar()->maximum()) - bar()->minimum();
        if (span <= 0)
            return QString();
        const qint64 done = qint64(bar()->announcedValue()) - bar()->minimum();
        return QStringLiteral("%1\u00A0%").arg(done * 100 / span);
    }
};

QAccessibleInterface *accessibleFactory(const QString &, QObject *object)
{
    if (auto *announcer = qobject_cast<Announcer *>(object))
        return new AccessibleAnnouncer(announcer);
    if (auto *bar = qobject_cast<ProgressBar *>(object))
        return new AccessibleProgressBar(bar);
    return nullptr;
}

// Before the first object of ours is asked for its interface, which Qt keeps from then on.
void installFactory()
{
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
    if (!description.isEmpty())
        control->setAccessibleDescription(description);
}

Announcer::Announcer(QWidget *parent)
    : QWidget(parent)
{
    installFactory();
    // Nothing to see, click or reach with Tab; hidden until the first message.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 0, 0);
    hide();
}

void Announcer::announce(const QString &message)
{
    // A screen reader speaks a notification when it starts showing; the name change serves
    // those that watch the name instead.
    hide();
    m_message = message;
    QAccessibleEvent renamed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
    show();
}

ProgressBar::ProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
    installFactory();
}

void ProgressBar::announceValue()
{
    if (m_announced == value())
        return;
    m_announced = value();
    QAccessibleValueChangeEvent changed(this, m_announced);
    QAccessible::updateAccessibility(&changed);
}

} // namespace platform
