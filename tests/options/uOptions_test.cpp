/*
 * Drives the options dialog end to end through EditeConfig and GoogleTest, checking captions,
 * layout, tab order, keyboard handling of the filter choices, what gets stored for each way of
 * closing, the restart notice, the log-file proposal and the shortcut buttons. Each test runs with
 * HOME and the XDG data and config homes redirected into a fresh temporary folder, and with a
 * shown main window as the dialog's owner. editeConfig registers a hook that fires once the dialog
 * is modal, runs the test's action on it and rejects it if the action left it open, so
 * EditeConfig's blocking call always returns. MessageBoxes objects record the message boxes shown
 * while they live, and testsupport::reportedErrors records reported errors. The shortcut tests
 * build TfrmOptions directly and show it without a modal loop, so their clicks return at once.
 */
#include "DesktopEntryReader.h"
#include "MessageBoxes.h"

#include "options/uOptions.h"
#include "platform/gui/Placement.h"
#include "support/Fixtures.h"
#include "support/Keys.h"
#include "support/Modal.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

using testsupport::TempDirTest;

// Compared and printed by GoogleTest, found next to the record.
inline bool operator==(const tyConfig &a, const tyConfig &b)
{
    // Only these five fields are compared, so a field added to tyConfig but left out here would go
    // unchecked by every EXPECT_EQ(config, before).
    return a.DontReplace == b.DontReplace && a.AdaptatFiltre == b.AdaptatFiltre
        && a.WithTimestamp == b.WithTimestamp && a.LogFile == b.LogFile
        && a.ExtendedView == b.ExtendedView;
}

// LogFile is printed between quotes so that leading or trailing blanks, as in the edited-path
// test, show in a failure message.
inline void PrintTo(const tyConfig &c, std::ostream *os)
{
    *os << "{DontReplace=" << c.DontReplace << " AdaptatFiltre=" << c.AdaptatFiltre
        << " WithTimestamp=" << c.WithTimestamp << " LogFile=\"" << c.LogFile.toStdString()
        << "\" ExtendedView=" << c.ExtendedView << "}";
}

namespace {

// Exact text the dialog must show, under the caption Informations, when OK changes ExtendedView.
const QString kRestartNotice = QStringLiteral(
    "Veuillez redémarrer le programme pour que le paramètre \"Méthode de sélection des "
    "répertoires étendue\" soit pris en compte.");

// Ok is the only way of closing that the tests expect EditeConfig to accept and store.
enum class Close { Ok, Cancel, Escape, CloseBox };

// Gives SCOPED_TRACE a readable name; the final return only covers a value outside the four
// enumerators.
const char *closeName(Close close)
{
    switch (close) {
    case Close::Ok:
        return "OK";
    case Close::Cancel:
        return "Annuler";
    case Close::Escape:
        return "Escape";
    case Close::CloseBox:
        return "close box";
    }
    return "?";
}

// A missing child is recorded as a non-fatal failure naming it, and null is still returned;
// callers that guard with if skip their checks, while the others rely on the child existing.
template<typename T> T *child(QWidget *dialog, const char *name)
{
    T *found = dialog->findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Check boxes and radio buttons take clicks on their indicator, at their left end.
void clickIndicator(QAbstractButton *button)
{
    // Worked example: for a button 20 pixels high, the click lands at (10, 10), inside the
    // indicator square rather than on the caption text.
    QTest::mouseClick(
        button, Qt::LeftButton, {}, QPoint(button->height() / 2, button->height() / 2));
}

// The keys go to the dialog, and the arrow keys move between the filter choices only while
// it is the application's active window, which a window manager reports a moment after the
// window's own activation.
void activate(QWidget *dialog)
{
    // activateWindow alone only asks for activation; waiting until activeWindow reports the dialog
    // (QTest's default timeout) is what makes the following key presses reach it.
    dialog->activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; }));
}

// Each branch closes the dialog the way a user would, so that the dialog's own OK and reject
// handling decides the outcome.
void closeDialog(QWidget *dialog, Close close)
{
    switch (close) {
    case Close::Ok:
        QTest::mouseClick(child<QPushButton>(dialog, "bbtOk"), Qt::LeftButton);
        break;
    case Close::Cancel:
        QTest::mouseClick(child<QPushButton>(dialog, "bbtCancel"), Qt::LeftButton);
        break;
    case Close::Escape:
        // Escape goes to the focused widget when there is one, so it travels the normal key path
        // up to the dialog, as a real key press would.
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
        break;
    case Close::CloseBox:
        // close() on a QDialog ends in a rejection, so it is expected to behave like Annuler.
        dialog->close();
        break;
    }
}

// Each test gets its own home, so desktop, documents and applications folders start
// missing; the main window stands in for frmMain.
class OptionsTest : public TempDirTest
{
protected:
    // The original values are saved before any variable is overwritten, so TearDown can put them
    // back for the next test.
    void SetUp() override
    {
        TempDirTest::SetUp();
        m_home = makeDir(QStringLiteral("home"));
        for (const char *name : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME" })
            m_savedEnvironment.append({ name, qgetenv(name) });
        // With HOME and the XDG homes inside the temporary folder, the desktop, documents,
        // applications and configuration paths the dialog uses all start out missing.
        qputenv("HOME", QFile::encodeName(m_home));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home + QStringLiteral("/.local/share")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home + QStringLiteral("/.config")));

        // The main window is shown and exposed before any dialog opens, so the dialog has a
        // visible owner to be placed on; a failed ASSERT here stops the test before it runs.
        m_main.setObjectName(QStringLiteral("frmMain"));
        m_main.setGeometry(120, 60, 560, 460);
        m_main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_main));
    }

    void TearDown() override
    {
        // Variables are restored in the order they were saved, each with the value read in SetUp.
        for (const auto &[name, value] : m_savedEnvironment)
            qputenv(name, value);
    }

    // Configuration file inside the redirected config home, handed both to EditeConfig and to
    // TfrmOptions.
    QString fichConfig() const
    {
        return m_home + QStringLiteral("/.config/Orvane/quillSift/Options.ini");
    }
    // Launcher the desktop button is expected to write in the redirected home's Desktop folder.
    QString desktopEntry() const { return m_home + QStringLiteral("/Desktop/Quill Sift.desktop"); }
    // Launcher the start-menu button is expected to write under the redirected XDG data home's
    // applications folder.
    QString startMenuEntry() const
    {
        return m_home
            + QStringLiteral("/.local/share/applications/Orvane/Toolshelf/Quill Sift.desktop");
    }

    // Opens the real dialog through EditeConfig and runs action on it once it is modal;
    // the action closes it.
    bool editeConfig(tyConfig &config, std::function<void(QDialog *)> action)
    {
        // The hook must be registered before EditeConfig, whose call blocks until the dialog
        // closes; any other modal window is closed at once so the test cannot hang on it.
        testsupport::onNextModal([action](QWidget *modal) {
            auto *dialog = qobject_cast<QDialog *>(modal);
            if (!dialog || dialog->objectName() != QLatin1String("frmOptions")) {
                ADD_FAILURE() << "the modal window is not frmOptions";
                modal->close();
                return;
            }
            action(dialog);
            // Rejecting a dialog the action left open lets EditeConfig return instead of waiting
            // forever.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the action left the dialog open";
                dialog->reject();
            }
        });
        // The returned flag is compared by several tests with whether OK was the way of closing.
        return EditeConfig(config, fichConfig(), &m_main);
    }

    // Fresh home folder inside the temporary directory, set by SetUp.
    QString m_home;
    // Owner window passed to EditeConfig and TfrmOptions; its object name is frmMain.
    QWidget m_main;
    // Each redirected variable with the value it had before the test.
    QList<std::pair<const char *, QByteArray>> m_savedEnvironment;
};

TEST_F(OptionsTest, dialog_isFixedCentredOnTheMainWindowWithItsCaptionsAndTags)
{
    tyConfig config;
    editeConfig(config, [](QDialog *dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Options"));
        // Equal minimum and maximum sizes mean the dialog cannot be resized, and its actual size
        // must be that fixed size.
        EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
        EXPECT_EQ(dialog->size(), dialog->minimumSize());
        EXPECT_TRUE(dialog->isModal());

        const QWidget *main = dialog->parentWidget();
        if (platform::compositorPlacesWindows()) {
            // The compositor places the dialog on its owner: the program never moves it.
            EXPECT_FALSE(dialog->testAttribute(Qt::WA_Moved));
        } else {
            // A window manager reports the frame it has drawn a moment after the window shows.
            if (QGuiApplication::platformName() == QLatin1String("xcb")) {
                // Under xcb the frame geometry only differs from the client geometry once the
                // window manager has framed the window, so the comparison below waits for that.
                EXPECT_TRUE(QTest::qWaitFor(
                    [dialog] { return dialog->frameGeometry() != dialog->geometry(); }));
            }
            // Centres are compared, frame to frame. Worked example: an offset of (3, -4) has a
            // Manhattan length of 7, which passes the xcb tolerance of 8 and fails the tolerance
            // of 2 used on other platforms.
            const QPoint offset = dialog->frameGeometry().center() - main->frameGeometry().center();
            // The window manager may frame a fixed-size dialog a little thinner than its owner
            // (no resize handle): a few pixels, where Qt's own placement was a title bar off.
            const int tolerance = QGuiApplication::platformName() == QLatin1String("xcb") ? 8 : 2;
            EXPECT_LE(offset.manhattanLength(), tolerance) << offset.x() << "," << offset.y();
        }

        const std::pair<const char *, const char *> captions[] = {
            { "chkDontReplace", "Ne pas remplacer les fichiers lors de la copie" },
            { "rgAdaptFilterItem0", "FILTRE" },
            { "rgAdaptFilterItem1", "* + FILTRE" },
            { "rgAdaptFilterItem2", "FILTRE + *.*" },
            { "rgAdaptFilterItem3", "* + FILTRE + *.*" },
            { "chkWithTimestamp", "Ajout d'un timestamp dans le log" },
            { "chkExtendedView", "Méthode de sélection des répertoires étendue" },
            { "bbtCreateShortcutDesktop", "Créer un raccourci sur le bureau" },
            { "bbtCreateShortcutStartMenu", "Créer un raccourci dans le menu démarrer" },
            { "bbtOk", "OK" },
            { "bbtCancel", "Annuler" },
        };
        // A caption is checked only when the child exists, since child has already recorded a
        // missing one.
        for (const auto &[name, caption] : captions) {
            if (auto *button = child<QAbstractButton>(dialog, name)) {
                EXPECT_EQ(button->text(), QString::fromUtf8(caption)) << name;
            }
        }
        if (auto *group = child<QGroupBox>(dialog, "rgAdaptFilter")) {
            EXPECT_EQ(group->title(), QStringLiteral("Adaptation du filtre"));
        }
        auto *label = child<QLabel>(dialog, "lblLogFile");
        auto *logFile = child<QLineEdit>(dialog, "ledtLogFile");
        if (label) {
            EXPECT_EQ(label->text(), QStringLiteral("Fichier log"));
            EXPECT_EQ(label->buddy(), logFile);
            // The label must end above the field's top, so it sits over the field rather than
            // beside it.
            EXPECT_LT(label->geometry().bottom(), logFile->geometry().top());
        }
        // The two shortcut buttons carry distinct values, 1 and 2, in the dynamic tag property.
        EXPECT_EQ(child<QWidget>(dialog, "bbtCreateShortcutDesktop")->property("tag"), QVariant(1));
        EXPECT_EQ(
            child<QWidget>(dialog, "bbtCreateShortcutStartMenu")->property("tag"), QVariant(2));
        EXPECT_TRUE(child<QPushButton>(dialog, "bbtOk")->isDefault());
        EXPECT_NE(child<QWidget>(dialog, "bbtLogFile"), nullptr);
        EXPECT_NE(child<QFrame>(dialog, "Panel1"), nullptr);

        closeDialog(dialog, Close::Cancel);
    });
}

// The four cases cover a stored choice in the middle, at each end, and none chosen, where the stop
// falls on the first entry.
TEST_F(OptionsTest, tabKey_walksTheControlsInOrderAndSkipsRepConfig)
{
    // The filter choices are one tab stop, at the chosen entry (the first while none is).
    const struct
    {
        int stored;
        const char *stop;
    } cases[] = {
        { 2, "rgAdaptFilterItem2" },
        { 0, "rgAdaptFilterItem0" },
        { 3, "rgAdaptFilterItem3" },
        { -1, "rgAdaptFilterItem0" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "AdaptatFiltre " << c.stored);
        tyConfig config;
        config.AdaptatFiltre = c.stored;
        editeConfig(config, [&c](QDialog *dialog) {
            // Shown, so that a tab stop would be visited.
            child<QWidget>(dialog, "bbtRepConfig")->show();
            activate(dialog);
            // TabFocusReason sets the focus as if by keyboard, so the walk starts from the first
            // stop.
            child<QWidget>(dialog, "chkDontReplace")->setFocus(Qt::TabFocusReason);

            // Eleven names, the last one equal to the first, prove that the focus cycles through
            // exactly ten stops and wraps back to the start.
            const QStringList expected = {
                QStringLiteral("chkDontReplace"),
                QLatin1String(c.stop),
                QStringLiteral("chkWithTimestamp"),
                QStringLiteral("chkExtendedView"),
                QStringLiteral("ledtLogFile"),
                QStringLiteral("bbtLogFile"),
                QStringLiteral("bbtCreateShortcutDesktop"),
                QStringLiteral("bbtCreateShortcutStartMenu"),
                QStringLiteral("bbtOk"),
                QStringLiteral("bbtCancel"),
                QStringLiteral("chkDontReplace"),
            };
            QStringList visited;
            // The focus is recorded before each Tab press, so the eleventh press moves on but is
            // never checked.
            for (qsizetype i = 0; i < expected.size(); ++i) {
                QWidget *focus = dialog->focusWidget();
                visited.append(focus ? focus->objectName() : QStringLiteral("(none)"));
                testsupport::pressKey(dialog, Qt::Key_Tab);
            }
            // Joined strings make a failure show the whole visited order at once.
            EXPECT_EQ(visited.join(u' ').toStdString(), expected.join(u' ').toStdString());

            closeDialog(dialog, Close::Cancel);
        });
    }
}

TEST_F(OptionsTest, filterChoices_spaceKeepsTheChoice_arrowsMoveIt_shiftTabComesBackToIt)
{
    tyConfig config;
    config.AdaptatFiltre = 1;
    editeConfig(config, [](QDialog *dialog) {
        activate(dialog);
        child<QWidget>(dialog, "chkDontReplace")->setFocus(Qt::TabFocusReason);
        // Name of the focused widget, or (none) when nothing in the dialog has the focus.
        const auto focused = [dialog] {
            QWidget *focus = dialog->focusWidget();
            return focus ? focus->objectName().toStdString() : std::string("(none)");
        };
        // Index of the checked filter entry, or -1 when none of the four is checked.
        const auto chosen = [dialog] {
            for (int i = 0; i < 4; ++i) {
                const QByteArray name = "rgAdaptFilterItem" + QByteArray::number(i);
                if (child<QRadioButton>(dialog, name.constData())->isChecked())
                    return i;
            }
            return -1;
        };

        // With AdaptatFiltre at 1, the single stop for the filter choices is entry 1.
        testsupport::pressKey(dialog, Qt::Key_Tab);
        EXPECT_EQ(focused(), "rgAdaptFilterItem1");
        testsupport::pressKey(dialog, Qt::Key_Space);
        EXPECT_EQ(chosen(), 1) << "Space on the chosen entry changes nothing";

        // The arrow keys move the focus and the check together: Down from entry 1 checks entry 2,
        // and two Up presses bring both back to entry 0.
        testsupport::pressKey(dialog, Qt::Key_Down);
        EXPECT_EQ(focused(), "rgAdaptFilterItem2");
        EXPECT_EQ(chosen(), 2);
        testsupport::pressKey(dialog, Qt::Key_Up);
        testsupport::pressKey(dialog, Qt::Key_Up);
        EXPECT_EQ(focused(), "rgAdaptFilterItem0");
        EXPECT_EQ(chosen(), 0);

        // The stop follows the choice, both ways.
        testsupport::pressKey(dialog, Qt::Key_Tab);
        EXPECT_EQ(focused(), "chkWithTimestamp");
        // Shift+Tab comes back to the entry now checked, entry 0, and not to entry 1 where the
        // stop was at opening.
        testsupport::pressKey(dialog, Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(focused(), "rgAdaptFilterItem0");
        testsupport::pressKey(dialog, Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(focused(), "chkDontReplace");

        closeDialog(dialog, Close::Ok);
    });
    // Closing with OK stores the choice made by the arrow keys.
    EXPECT_EQ(config.AdaptatFiltre, 0);
}

// stored is the value before opening, shownChoice the entry expected checked, and expected the
// value after closing.
struct AdaptCase
{
    int stored;
    int shownChoice; // -1: none chosen
    Close close;
    int expected;
};

// Stored values are clamped only for display: above 3 shows entry 3 and below -1 shows no entry.
// OK writes the shown value back, so 7 becomes 3 and -2 becomes -1, while any other close leaves
// the raw value, so -5 stays -5.
TEST_F(OptionsTest, adaptatFiltre_shownClampedAndStoredOnlyOnOk)
{
    const AdaptCase cases[] = {
        { 7, 3, Close::Ok, 3 },
        { 7, 3, Close::Cancel, 7 },
        { 7, 3, Close::Escape, 7 },
        { 7, 3, Close::CloseBox, 7 },
        { 4, 3, Close::Ok, 3 },
        { 3, 3, Close::Ok, 3 },
        { 0, 0, Close::Ok, 0 },
        { -1, -1, Close::Ok, -1 },
        { -2, -1, Close::Ok, -1 },
        { -5, -1, Close::Ok, -1 },
        { -5, -1, Close::Cancel, -5 },
    };
    for (const AdaptCase &c : cases) {
        SCOPED_TRACE(
            testing::Message() << "AdaptatFiltre " << c.stored << ", " << closeName(c.close));
        tyConfig config;
        config.AdaptatFiltre = c.stored;
        // Snapshot used to prove that a close other than OK leaves every field as it was.
        const tyConfig before = config;
        const bool accepted = editeConfig(config, [&c](QDialog *dialog) {
            for (int i = 0; i < 4; ++i) {
                const QByteArray name = "rgAdaptFilterItem" + QByteArray::number(i);
                if (auto *choice = child<QRadioButton>(dialog, name.constData())) {
                    EXPECT_EQ(choice->isChecked(), i == c.shownChoice) << name.constData();
                }
            }
            closeDialog(dialog, c.close);
        });
        // EditeConfig is expected to return true only when OK closed the dialog.
        EXPECT_EQ(accepted, c.close == Close::Ok);
        EXPECT_EQ(config.AdaptatFiltre, c.expected);
        if (c.close != Close::Ok) {
            EXPECT_EQ(config, before);
        }
    }
}

// Every close runs on the same starting values, so the only difference between the loop's
// iterations is the way the dialog is closed.
TEST_F(OptionsTest, everyControlEdited_okStoresThemAsTyped_otherClosesChangeNothing)
{
    for (const Close close : { Close::Ok, Close::Cancel, Close::Escape, Close::CloseBox }) {
        SCOPED_TRACE(closeName(close));
        tyConfig config;
        config.DontReplace = false;
        config.AdaptatFiltre = 2;
        config.WithTimestamp = true;
        config.LogFile = QStringLiteral("/var/log/ancien.log");
        config.ExtendedView = false;
        const tyConfig before = config;

        // Boxes are recorded for this iteration only, since the object is created anew on each
        // pass.
        MessageBoxes boxes;
        editeConfig(config, [close](QDialog *dialog) {
            // Each click flips a stored value: DontReplace false to true, the filter 2 to 1, and
            // WithTimestamp true to false.
            clickIndicator(child<QCheckBox>(dialog, "chkDontReplace"));
            clickIndicator(child<QRadioButton>(dialog, "rgAdaptFilterItem1"));
            clickIndicator(child<QCheckBox>(dialog, "chkWithTimestamp"));
            auto *logFile = child<QLineEdit>(dialog, "ledtLogFile");
            // Selecting all first makes the typed text replace the old path instead of being
            // inserted into it.
            logFile->selectAll();
            // Blanks kept: the path is taken as typed, neither trimmed nor checked.
            QTest::keyClicks(logFile, QStringLiteral("  journal du jour.txt  "));
            closeDialog(dialog, close);
        });

        if (close == Close::Ok) {
            EXPECT_TRUE(config.DontReplace);
            EXPECT_EQ(config.AdaptatFiltre, 1);
            EXPECT_FALSE(config.WithTimestamp);
            EXPECT_EQ(config.LogFile, QStringLiteral("  journal du jour.txt  "));
            // ExtendedView is never clicked, so it must stay false; this is also why no restart
            // notice may appear.
            EXPECT_FALSE(config.ExtendedView);
        } else {
            EXPECT_EQ(config, before);
        }
        EXPECT_TRUE(boxes.seen().isEmpty()) << boxes.texts().join(u'|').toStdString();
    }
}

// toggles counts clicks on chkExtendedView; noticeShown says whether the restart notice must
// appear.
struct NoticeCase
{
    bool stored;
    int toggles;
    Close close;
    bool noticeShown;
};

TEST_F(OptionsTest, extendedView_restartNoticeOnlyWhenReallyChangedAndConfirmed)
{
    // Two toggles bring the box back to its stored value, so even OK counts as no change and shows
    // no notice.
    const NoticeCase cases[] = {
        { false, 1, Close::Ok, true },
        { true, 1, Close::Ok, true },
        { false, 1, Close::Cancel, false },
        { false, 1, Close::Escape, false },
        { false, 2, Close::Ok, false },
        { false, 0, Close::Ok, false },
    };
    for (const NoticeCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored << ", toggled " << c.toggles
                                        << " times, " << closeName(c.close));
        tyConfig config;
        config.ExtendedView = c.stored;
        MessageBoxes boxes;
        editeConfig(config, [&c](QDialog *dialog) {
            for (int i = 0; i < c.toggles; ++i)
                clickIndicator(child<QCheckBox>(dialog, "chkExtendedView"));
            closeDialog(dialog, c.close);
        });

        // An odd number of toggles followed by OK is the only way the stored value is inverted.
        const bool changed = c.close == Close::Ok && c.toggles % 2 == 1;
        EXPECT_EQ(config.ExtendedView, changed ? !c.stored : c.stored);
        if (c.noticeShown) {
            ASSERT_EQ(boxes.seen().size(), 1);
            EXPECT_EQ(boxes.seen()[0].caption, QStringLiteral("Informations"));
            EXPECT_EQ(boxes.seen()[0].text, kRestartNotice);
            // optionsOpen must be false, meaning the notice appeared only once the options dialog
            // was no longer open.
            EXPECT_FALSE(boxes.seen()[0].optionsOpen) << "the notice came before the dialog closed";
        } else {
            EXPECT_TRUE(boxes.seen().isEmpty()) << boxes.texts().join(u'|').toStdString();
        }
    }
}

TEST_F(OptionsTest, logFileButton_proposesDocumentsPathButOnlyOkStoresIt)
{
    // Worked example: with an executable named uOptions_test, the proposal is the home's Documents
    // folder followed by uOptions_test.log, even though that folder was never created.
    const QString proposed = m_home + QStringLiteral("/Documents/")
        + QFileInfo(QCoreApplication::applicationFilePath()).fileName() + QStringLiteral(".log");
    for (const Close close : { Close::Cancel, Close::Ok }) {
        SCOPED_TRACE(closeName(close));
        tyConfig config;
        config.LogFile = QStringLiteral("/srv/mon.log");
        editeConfig(config, [&proposed, close](QDialog *dialog) {
            QTest::mouseClick(child<QPushButton>(dialog, "bbtLogFile"), Qt::LeftButton);
            // The button fills the field at once, before any close, whatever path was stored.
            EXPECT_EQ(child<QLineEdit>(dialog, "ledtLogFile")->text(), proposed);
            closeDialog(dialog, close);
        });
        // Only OK carries the proposal into the configuration; Annuler keeps the stored path.
        EXPECT_EQ(config.LogFile, close == Close::Ok ? proposed : QStringLiteral("/srv/mon.log"));
    }
}

TEST_F(OptionsTest, logFileTooLongForItsField_shownWholeInItsTooltip)
{
    tyConfig config;
    config.LogFile = QStringLiteral("/home/utilisateur/Documents/Comptabilité générale/"
                                    "Rapports trimestriels/Archives/quillsift-copie.log");
    editeConfig(config, [&config](QDialog *dialog) {
        auto *logFile = child<QLineEdit>(dialog, "ledtLogFile");
        // The long stored path is expected in the tooltip when the dialog opens.
        EXPECT_EQ(logFile->toolTip(), config.LogFile);
        logFile->selectAll();
        QTest::keyClicks(logFile, QStringLiteral("/srv/mon.log"));
        // Once a short path is typed, the tooltip is expected to be empty, so it follows edits and
        // not only the opening value.
        EXPECT_EQ(logFile->toolTip(), QString());
        closeDialog(dialog, Close::Cancel);
    });
}

TEST_F(OptionsTest, doubleClickOnPanel1_revealsRepConfigUntilTheNextOpening)
{
    // Two openings in a row prove that a reveal does not carry over: each opening starts with the
    // button hidden and out of the tab order.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(testing::Message() << "opening " << opening);
        tyConfig config;
        editeConfig(config, [](QDialog *dialog) {
            auto *repConfig = child<QPushButton>(dialog, "bbtRepConfig");
            auto *panel = child<QFrame>(dialog, "Panel1");
            EXPECT_FALSE(repConfig->isVisible());
            EXPECT_FALSE(repConfig->focusPolicy() & Qt::TabFocus);

            // Left of OK, where the bar is empty while bbtRepConfig is hidden.
            const QPoint empty(
                child<QWidget>(dialog, "bbtOk")->geometry().left() / 2, panel->height() / 2);
            // The double-click must land on the panel itself and not on a child, or it would not
            // test the panel's handling.
            ASSERT_EQ(panel->childAt(empty), nullptr);
            QTest::mouseDClick(panel, Qt::LeftButton, {}, empty);
            EXPECT_TRUE(repConfig->isVisible());
            closeDialog(dialog, Close::Cancel);
        });
    }
}

// The shortcut buttons act at once: the launchers stay after Annuler.
TEST_F(OptionsTest, shortcutButtons_firstUseCreatesFoldersAndTheirOwnEntry_keptAfterCancel)
{
    // Both folders must be absent first, so the test proves the buttons create them.
    ASSERT_FALSE(QFileInfo::exists(m_home + QStringLiteral("/.local/share/applications")));
    ASSERT_FALSE(QFileInfo::exists(m_home + QStringLiteral("/Desktop")));

    MessageBoxes boxes;
    tyConfig config;
    const tyConfig before = config;
    editeConfig(config, [](QDialog *dialog) {
        QTest::mouseClick(child<QPushButton>(dialog, "bbtCreateShortcutStartMenu"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(dialog, "bbtCreateShortcutDesktop"), Qt::LeftButton);
        closeDialog(dialog, Close::Cancel);
    });

    EXPECT_EQ(config, before);
    EXPECT_TRUE(testsupport::reportedErrors().isEmpty())
        << testsupport::reportedErrors().join(u'|').toStdString();
    // Exactly two boxes are expected, one success notice for each button, and no confirmation
    // since neither launcher existed.
    ASSERT_EQ(boxes.seen().size(), 2) << boxes.texts().join(u'|').toStdString();
    for (const MessageBoxes::Seen &seen : boxes.seen()) {
        EXPECT_EQ(seen.caption, QStringLiteral("Informations"));
        EXPECT_EQ(seen.text, QStringLiteral("Raccourci créé."));
    }
    for (const QString &entry : { startMenuEntry(), desktopEntry() }) {
        SCOPED_TRACE(entry.toStdString());
        const QByteArray written = testsupport::readBytes(entry);
        // The written launcher must run the test executable, with no arguments.
        EXPECT_EQ(entryreader::commandLine(written),
            QStringList { QCoreApplication::applicationFilePath() });
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(entry).constData(), &st), 0);
        // Permission bits 0755 make the launcher executable by its owner and readable and
        // executable by everyone else.
        EXPECT_EQ(st.st_mode & 0777, mode_t(0755));
    }
}

TEST_F(OptionsTest, shortcutAgain_asksWithTheFullPath_OuiReplacesNonLeavesTheBytes)
{
    for (const QString &answer : { QStringLiteral("&Oui"), QStringLiteral("&Non") }) {
        SCOPED_TRACE(answer.toStdString());
        // The dialog is built and shown directly, with no modal loop, so each click returns as
        // soon as its handling ends.
        TfrmOptions dialog(fichConfig(), &m_main);
        dialog.show();
        auto *startMenu = child<QPushButton>(&dialog, "bbtCreateShortcutStartMenu");
        {
            // This scope absorbs the first click's success box, so only the second click's boxes
            // are checked below.
            MessageBoxes first;
            QTest::mouseClick(startMenu, Qt::LeftButton);
        }
        // Hand-edited content that differs from what the button writes, so any rewrite can be
        // detected.
        const QByteArray edited("[Desktop Entry]\nType=Application\nName=Quill Sift\n"
                                "Exec=/edited/by/hand\n");
        testsupport::writeBytes(startMenuEntry(), edited);

        // The recorder answers the confirmation with the button given for this iteration.
        MessageBoxes boxes({ answer });
        QTest::mouseClick(startMenu, Qt::LeftButton);

        ASSERT_FALSE(boxes.seen().isEmpty());
        EXPECT_EQ(boxes.seen()[0].caption, QStringLiteral("Confirmer"));
        EXPECT_EQ(boxes.seen()[0].text,
            QStringLiteral("Le raccourci \"") + startMenuEntry()
                + QStringLiteral("\" existe déjà.\n"
                                 "Voulez-vous le mettre à jour ?"));
        if (answer == QLatin1String("&Oui")) {
            // Oui gives the confirmation followed by the success notice, and the file runs the
            // test executable again.
            EXPECT_EQ(boxes.texts(),
                (QStringList { boxes.seen()[0].text, QStringLiteral("Raccourci créé.") }));
            EXPECT_EQ(entryreader::commandLine(testsupport::readBytes(startMenuEntry())),
                QStringList { QCoreApplication::applicationFilePath() });
        } else {
            // Non gives only the confirmation and leaves the file byte for byte as edited.
            EXPECT_EQ(boxes.seen().size(), 1);
            EXPECT_EQ(testsupport::readBytes(startMenuEntry()), edited);
        }
        EXPECT_FALSE(QFileInfo::exists(desktopEntry())) << "the other button's entry was touched";
        EXPECT_TRUE(testsupport::reportedErrors().isEmpty());
    }
}

TEST_F(OptionsTest, desktopFolderBlockedByAFile_reportsCannotCreateFolder)
{
    // A regular file where the Desktop folder should be makes creating that folder fail.
    writeFile(QStringLiteral("home/Desktop"), "not a folder");
    TfrmOptions dialog(fichConfig(), &m_main);
    dialog.show();

    MessageBoxes boxes;
    QTest::mouseClick(child<QPushButton>(&dialog, "bbtCreateShortcutDesktop"), Qt::LeftButton);

    EXPECT_EQ(testsupport::reportedErrors(),
        QStringList { QStringLiteral("Impossible de créer le répertoire") });
    EXPECT_TRUE(boxes.seen().isEmpty()) << boxes.texts().join(u'|').toStdString();
    // The blocking file is left untouched and the dialog stays open after the error.
    EXPECT_EQ(readFile(QStringLiteral("home/Desktop")), QByteArray("not a folder"));
    EXPECT_TRUE(dialog.isVisible());
}

// The flow of the original program would announce success whatever happened; a launcher
// that could not be written is reported instead.
TEST_F(OptionsTest, entryThatCannotBeWritten_reportsTheErrorNotSuccess)
{
    // A directory created at the launcher's own path makes writing that file fail.
    makeDir(QStringLiteral("home/.local/share/applications/Orvane/Toolshelf/Quill Sift.desktop"));
    TfrmOptions dialog(fichConfig(), &m_main);
    dialog.show();

    MessageBoxes boxes;
    QTest::mouseClick(child<QPushButton>(&dialog, "bbtCreateShortcutStartMenu"), Qt::LeftButton);

    ASSERT_EQ(testsupport::reportedErrors().size(), 1);
    // Only the start of the message is checked; the text after the colon is not compared.
    EXPECT_TRUE(testsupport::reportedErrors()[0].startsWith(
        QStringLiteral("Impossible d'écrire le raccourci \"%1\" : ").arg(startMenuEntry())))
        << testsupport::reportedErrors()[0].toStdString();
    EXPECT_TRUE(boxes.seen().isEmpty()) << boxes.texts().join(u'|').toStdString();
}

// Enter presses the button the user put the focus on, else OK; Escape is Annuler. A path
// pasted with a line break keeps its first line.
TEST_F(OptionsTest, keys_enterOnAFocusedButtonPressesIt_elseOk_escapeCancels)
{
    // Same proposal as in the log-file button test, built from the redirected home and the
    // executable's name.
    const QString proposed = m_home + QStringLiteral("/Documents/")
        + QFileInfo(QCoreApplication::applicationFilePath()).fileName() + QStringLiteral(".log");
    struct Case
    {
        const char *name;
        std::function<void(QDialog *)> keys;
        bool accepted;
        QString logFile;
    };
    const Case cases[] = {
        { "Enter on the log-file button, then Escape",
            [&proposed](QDialog *dialog) {
                // From ledtLogFile, Tab moves to bbtLogFile, the next stop in the tab order.
                testsupport::pressKey(dialog, Qt::Key_Tab); // on to bbtLogFile
                // Return presses the focused button rather than the default OK, so the dialog
                // stays open with the proposal in the field.
                testsupport::pressKey(dialog, Qt::Key_Return);
                EXPECT_TRUE(dialog->isVisible());
                EXPECT_EQ(child<QLineEdit>(dialog, "ledtLogFile")->text(), proposed);
                // Escape then rejects, so the proposed path filled in by the button is not stored.
                testsupport::pressKey(dialog, Qt::Key_Escape);
            },
            false, QStringLiteral("/srv/mon.log") },
        { "pasted path, then Enter in the field",
            [](QDialog *dialog) {
                child<QLineEdit>(dialog, "ledtLogFile")->selectAll();
                // The clipboard holds two lines, and only the first one is expected to reach the
                // configuration.
                QGuiApplication::clipboard()->setText(
                    QStringLiteral("/srv/jour.log\n/srv/autre\n"));
                testsupport::pressKey(dialog, Qt::Key_V, Qt::ControlModifier);
                // In the line edit, Return triggers the default OK button, so the pasted path is
                // stored.
                testsupport::pressKey(dialog, Qt::Key_Return);
            },
            true, QStringLiteral("/srv/jour.log") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tyConfig config;
        config.LogFile = QStringLiteral("/srv/mon.log");
        const bool accepted = editeConfig(config, [&c](QDialog *dialog) {
            // A failed ASSERT here only leaves the lambda; the hook in editeConfig then rejects
            // the dialog that is still open.
            ASSERT_TRUE(testsupport::waitForWindowActive(dialog));
            child<QLineEdit>(dialog, "ledtLogFile")->setFocus(Qt::TabFocusReason);
            c.keys(dialog);
            // Every case must have closed the dialog through its own keys.
            EXPECT_FALSE(dialog->isVisible());
        });
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(config.LogFile, c.logFile);
    }
}

} // namespace
