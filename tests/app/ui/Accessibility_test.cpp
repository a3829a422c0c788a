// Every window, opened the way the program opens it, checked for what a keyboard or screen-reader
// user needs: each button that shows only a picture says what it does (tooltip and accessible
// name), Tab from the first control reaches every control that takes the focus, no two
// accelerators of a window share a letter, and the window shows the program's own icon. Then
// what Qt's accessibility interface hands a screen reader: a name for every control a user
// reaches, labels tied to their fields, words for captions that are formulas, and what the
// copy window tells of its run.
#include "EveryWindow.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QProgressBar>
#include <QRadioButton>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

QString nameOf(const QWidget *widget)
{
    const QString name = widget->objectName();
    return name.isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : name;
}

// The controls of this window itself, not of the windows it owns.
template<typename T> QList<T *> controlsOf(QWidget *window)
{
    QList<T *> controls;
    for (T *control : window->findChildren<T *>()) {
        if (control->window() == window)
            controls.append(control);
    }
    return controls;
}

QStringList unnamedImageButtons(QWidget *window)
{
    // Hidden buttons too: bbtRepConfig and the extended layout's buttons show up later.
    QStringList problems;
    for (const QAbstractButton *button : controlsOf<QAbstractButton>(window)) {
        if (!button->text().isEmpty())
            continue;
        if (button->toolTip().isEmpty())
            problems.append(nameOf(button) + u": no tooltip"_s);
        if (button->accessibleName().isEmpty())
            problems.append(nameOf(button) + u": no accessible name"_s);
    }
    return problems;
}

bool takesTabFocus(const QWidget *widget)
{
    return widget->isVisible() && widget->isEnabled()
        && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy();
}

// Tab stops once in a group of exclusive choices, at its chosen one, and the arrow keys move
// between the choices: a choice counts as reached when Down, pressed from the member of its
// group that Tab reached, comes to it.
bool reachedWithinItsGroup(QWidget *control, const QSet<QWidget *> &reached)
{
    auto *choice = qobject_cast<QRadioButton *>(control);
    QButtonGroup *group = choice ? choice->group() : nullptr;
    if (!group || !group->exclusive())
        return false;
    const QList<QAbstractButton *> members = group->buttons();
    const auto entry = std::find_if(members.cbegin(), members.cend(),
        [&reached](QAbstractButton *member) { return reached.contains(member); });
    if (entry == members.cend())
        return false;
    (*entry)->setFocus(Qt::TabFocusReason);
    for (qsizetype press = 0; press < members.size(); ++press) {
        if (QApplication::focusWidget() == control)
            return true;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    }
    return QApplication::focusWidget() == control;
}

// Presses Tab from the control that has the focus when the window opens (the first one of the
// tab chain when none has it) and names every control that Tab never reaches.
QStringList unreachedByTab(QWidget *window)
{
    QList<QWidget *> expected;
    for (QWidget *control : controlsOf<QWidget>(window)) {
        if (takesTabFocus(control))
            expected.append(control);
    }
    if (expected.isEmpty())
        return {};
    QWidget *start = QApplication::focusWidget();
    if (!start || start->window() != window) {
        start = window->nextInFocusChain();
        while (!expected.contains(start) && start != window)
            start = start->nextInFocusChain();
        start->setFocus(Qt::TabFocusReason);
    }

    QSet<QWidget *> reached;
    for (qsizetype press = 0; press <= expected.size(); ++press) {
        QWidget *focus = QApplication::focusWidget();
        if (!focus)
            return { u"no control has the focus after %1 presses of Tab"_s.arg(press) };
        reached.insert(focus);
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    QStringList problems;
    for (QWidget *control : expected) {
        if (!reached.contains(control) && !reachedWithinItsGroup(control, reached))
            problems.append(nameOf(control) + u": never reached with Tab"_s);
    }
    return problems;
}

// The letter after a single '&', as Qt underlines it; none for "&&" alone.
QChar acceleratorOf(const QString &caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption.at(i) != u'&')
            continue;
        if (caption.at(i + 1) != u'&')
            return caption.at(i + 1).toUpper();
        ++i;
    }
    return {};
}

QStringList acceleratorProblems(QWidget *window)
{
    QMap<QChar, QStringList> owners;
    QStringList problems;
    for (const QAbstractButton *button : controlsOf<QAbstractButton>(window)) {
        if (const QChar key = acceleratorOf(button->text()); !key.isNull() && button->isVisible())
            owners[key].append(nameOf(button));
    }
    for (const QGroupBox *group : controlsOf<QGroupBox>(window)) {
        if (const QChar key = acceleratorOf(group->title()); !key.isNull() && group->isVisible())
            owners[key].append(nameOf(group));
    }
    for (const QLabel *label : controlsOf<QLabel>(window)) {
        const QChar key = acceleratorOf(label->text());
        if (key.isNull() || !label->isVisible() || label->textFormat() == Qt::PlainText)
            continue;
        if (!label->buddy())
            problems.append(nameOf(label) + u": an accelerator without a control to focus"_s);
        owners[key].append(nameOf(label));
    }
    for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
        if (it->size() > 1)
            problems.append(u"Alt+%1 is shared by %2"_s.arg(it.key(), it->join(u", "_s)));
    }
    return problems;
}

// Everything this test holds against one open window.
QStringList auditWindow(QWidget *window)
{
    QStringList problems;
    if (window->windowIcon().isNull())
        problems.append(u"no window icon"_s);
    problems += unnamedImageButtons(window);
    problems += acceleratorProblems(window);
    // The offscreen platform does not hand the activation back to a window whose message box
    // has closed, as a window manager does.
    window->activateWindow();
    if (!QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }))
        problems.append(u"the window never became active"_s);
    else
        problems += unreachedByTab(window);
    return problems;
}

using uitest::WindowCase;

class AccessibilityTest : public uitest::EveryWindowTest
{
};

TEST_P(AccessibilityTest, window_namesItsImageButtons_tabReachesEveryControl_acceleratorsUnique)
{
    const WindowCase &window = GetParam();
    QStringList problems;
    QString seen;
    bool audited = false;
    window.open(path(), [&](QWidget *opened) {
        audited = true;
        seen = opened->objectName();
        problems = auditWindow(opened);
    });
    ASSERT_TRUE(audited) << "the window never opened";
    if (!window.objectName.isEmpty()) {
        EXPECT_EQ(seen, window.objectName);
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

QString accessibleText(QObject *object, QAccessible::Text which)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(object);
    return accessible ? accessible->text(which) : QString();
}

// What a user reaches: every control Tab can land on, enabled or not, and what a screen
// reader's review of the window reads besides (the progress bar).
QStringList controlsWithoutName(QWidget *window)
{
    QStringList problems;
    for (QWidget *control : controlsOf<QWidget>(window)) {
        const bool tabStop
            = (control->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !control->focusProxy();
        if (!control->isVisible() || !(tabStop || qobject_cast<QProgressBar *>(control)))
            continue;
        if (accessibleText(control, QAccessible::Name).trimmed().isEmpty())
            problems.append(nameOf(control) + u": no accessible name"_s);
    }
    return problems;
}

// The words a screen reader says for one control, and the label tied to it (its buddy) when
// it has one; the caption, when given, stays what the window shows.
struct ExpectedName
{
    const char *window;
    const char *control;
    QString name;
    const char *label = nullptr;
    QString caption = {};
};

const ExpectedName expectedNames[] = {
    { "mainNormal", "memFilter", u"Filtres"_s, "Label3" },
    { "mainNormal", "cbxRepSrc", u"Répertoire source"_s, "lblRepSrc" },
    { "mainNormal", "cbxRepDst", u"Répertoire de destination"_s, "lblRepDst" },
    { "mainNormal", "bbtReset", u"Remise à zéro"_s, nullptr, u"RAZ"_s },
    { "mainExtended", "edtRepSrc", u"Chemin du répertoire source"_s },
    { "mainExtended", "edtRepDst", u"Chemin du répertoire de destination"_s },
    { "copyWindowAfterRun", "lbxLog", u"Log de la copie"_s },
    { "copyWindowAfterRun", "pgbCopy", u"Avancement de la copie"_s },
    { "folderListEditor", "lbxFolders", u"Liste ordonnée des chemins source"_s, "pnlTitre" },
    { "folderListEditor", "edtFolder", u"Chemin du répertoire"_s },
    { "options", "rgAdaptFilterItem0", u"Filtre tel que saisi"_s, nullptr, u"FILTRE"_s },
    { "options", "rgAdaptFilterItem1", u"Étoile devant le filtre"_s, nullptr, u"* + FILTRE"_s },
    { "options", "rgAdaptFilterItem2", u"Étoile point étoile après le filtre"_s, nullptr,
        u"FILTRE + *.*"_s },
    { "options", "rgAdaptFilterItem3", u"Étoile devant le filtre et étoile point étoile après"_s,
        nullptr, u"* + FILTRE + *.*"_s },
    { "options", "ledtLogFile", u"Fichier log"_s, "lblLogFile" },
};

QStringList expectedNameProblems(const char *windowCase, QWidget *window)
{
    QStringList problems;
    for (const ExpectedName &expected : expectedNames) {
        if (qstrcmp(expected.window, windowCase) != 0)
            continue;
        const QString control = QString::fromLatin1(expected.control);
        auto *widget = window->findChild<QWidget *>(control);
        if (!widget) {
            problems.append(control + u": missing"_s);
            continue;
        }
        if (const QString name = accessibleText(widget, QAccessible::Name); name != expected.name)
            problems.append(u"%1: named \"%2\", not \"%3\""_s.arg(control, name, expected.name));
        if (expected.label) {
            auto *label = window->findChild<QLabel *>(QString::fromLatin1(expected.label));
            if (!label || label->buddy() != widget)
                problems.append(
                    control + u": not the buddy of "_s + QString::fromLatin1(expected.label));
        }
        auto *button = qobject_cast<QAbstractButton *>(widget);
        if (!expected.caption.isEmpty() && (!button || button->text() != expected.caption))
            problems.append(control + u": the caption changed"_s);
    }
    return problems;
}

TEST_P(AccessibilityTest, window_namesEveryControlAUserReaches_labelsTiedToTheirFields)
{
    const WindowCase &window = GetParam();
    QStringList problems;
    bool audited = false;
    window.open(path(), [&](QWidget *opened) {
        audited = true;
        problems = controlsWithoutName(opened) + expectedNameProblems(window.name, opened);
    });
    ASSERT_TRUE(audited) << "the window never opened";
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

// What a screen reader would read of the copy window while it runs, through Qt's
// accessibility interface: each notification as it starts showing, and, sampled at every pass
// of the event loop (the run's pump included), every new name of the summary line and value
// of the bar.
class CopyWindowListener : public QObject
{
public:
    CopyWindowListener()
    {
        m_sampler.setInterval(0);
        connect(&m_sampler, &QTimer::timeout, this, [this] { sample(); });
    }

    void start()
    {
        qApp->installEventFilter(this);
        m_sampler.start();
    }

    void stop()
    {
        m_sampler.stop();
        qApp->removeEventFilter(this);
    }

    QStringList announced;
    QStringList summaryNames;
    QList<int> barValues;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(watched);
        if (accessible && accessible->role() == QAccessible::Notification)
            announced.append(accessible->text(QAccessible::Name));
        return false;
    }

private:
    void sample()
    {
        QWidget *window = QApplication::activeModalWidget();
        if (!window || window->objectName() != u"frmCopy"_s)
            return;
        if (auto *summary = window->findChild<QLabel *>(u"lblSummary"_s)) {
            const QString name = accessibleText(summary, QAccessible::Name);
            if (summaryNames.isEmpty() || summaryNames.last() != name)
                summaryNames.append(name);
        }
        if (auto *bar = window->findChild<QProgressBar *>(u"pgbCopy"_s)) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(bar);
            QAccessibleValueInterface *value = accessible ? accessible->valueInterface() : nullptr;
            const int now = value ? value->currentValue().toInt() : -1;
            if (barValues.isEmpty() || barValues.last() != now)
                barValues.append(now);
        }
    }

    QTimer m_sampler;
};

// The copy window's run watched as a screen reader would, at a pace of announcements so slow
// that only the first error and the end are told.
class CopyAnnouncementTest : public uitest::ProgramWindowTest
{
protected:
    void SetUp() override
    {
        ProgramWindowTest::SetUp();
        setCopyAnnounceInterval(std::chrono::hours(1));
        listener.start();
    }

    void TearDown() override
    {
        listener.stop();
        setCopyAnnounceInterval(std::chrono::seconds(5));
        ProgramWindowTest::TearDown();
    }

    // Runs the copy, answers its end message and closes the window; `atEnd` sees the window
    // once the end message is answered.
    void runCopy(const QStringList &filters, const std::function<void(QWidget *)> &atEnd)
    {
        tyConfig config;
        config.DontReplace = false; // the window pumps after every file
        config.AdaptatFiltre = 0;
        config.WithTimestamp = false;
        uitest::runCopyToEnd(
            path() + u"/source"_s, path() + u"/destination"_s, filters, config, atEnd, 1000);
    }

    CopyWindowListener listener;
};

TEST_F(CopyAnnouncementTest, copyWindow_tellsTheFirstErrorAtOnce_theRestWithTheEnd)
{
    // Three files whose targets are folders: three "Erreur" lines.
    for (const char *name : { "a.txt", "b.txt", "c.txt" }) {
        writeFile(u"source/"_s + QString::fromLatin1(name), "x");
        makeDir(u"destination/"_s + QString::fromLatin1(name));
    }
    QString summaryAtEnd;
    QStringList errorLines;
    runCopy({ u"*.txt"_s }, [&](QWidget *window) {
        auto *label = window->findChild<QLabel *>(u"lblSummary"_s);
        auto *log = window->findChild<QAbstractItemView *>(u"lbxLog"_s);
        ASSERT_TRUE(label && log);
        summaryAtEnd = label->text();
        for (int row = 0; row < log->model()->rowCount(); ++row) {
            const QString line = log->model()->index(row, 0).data().toString();
            if (line.startsWith(u"Erreur: "_s))
                errorLines.append(line);
        }
    });
    ASSERT_EQ(errorLines.size(), 3) << errorLines.join(u'\n').toStdString();

    const QStringList &announced = listener.announced;
    ASSERT_EQ(announced.size(), 2) << announced.join(u'\n').toStdString();
    EXPECT_EQ(announced.at(0).toStdString(), errorLines.at(0).toStdString());
    EXPECT_EQ(announced.at(1).toStdString(),
        QString(u"2 nouvelles erreurs, dont la dernière : "_s + errorLines.at(2)
            + u" Copie terminée. "_s + summaryAtEnd)
            .toStdString());
    // The summary's name: the line before the run, then the last one, nothing in between.
    EXPECT_EQ(listener.summaryNames.size(), 2) << listener.summaryNames.join(u'\n').toStdString();
    EXPECT_EQ(listener.summaryNames.value(1).toStdString(), summaryAtEnd.toStdString());
    // The bar as assistive tools read it: empty, then full.
    EXPECT_EQ(listener.barValues, QList<int>({ 0, 3 }));
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, AccessibilityTest, ::testing::ValuesIn(uitest::windowCases),
    uitest::windowCaseName);

} // namespace
