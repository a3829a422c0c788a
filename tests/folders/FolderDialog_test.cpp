/*
 * Tests the folder picker TFolderDialog at two levels. The pure functions browseFlags and
 * dialogPlacement are checked against tables of cases, and the component's defaults, published
 * properties and Execute are checked on a live window. Execute opens a QFileDialog as a modal
 * window. Each Execute test queues an answer with answerNextFileDialog before calling it, and that
 * answer's callback can inspect the open dialog first. An empty answer cancels, so Execute returns
 * false. The Execute fixture moves the process's current directory into a temporary folder and
 * puts it back afterwards.
 */
#include "folders/FolderDialog.h"

#include "FileDialogDriver.h"
#include "platform/gui/Placement.h"
#include "support/Fixtures.h"

#include <QAbstractItemView>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using folderstest::answerNextFileDialog;

// Each option sets one bit, except fdoShareable, which adds 0x8000 only together with
// fdoNewDialogStyle. Alone it gives 0. With file-system folders and edit box it gives 0x0001 |
// 0x0010 = 0x0011. With new style it gives 0x0040 | 0x8000 = 0x8040.
TEST(FolderDialogFlags, browseFlags_followTheOptionTable)
{
    struct Case
    {
        const char *name;
        TFolderOptions options;
        quint32 flags;
    };
    // The system configuration is new style, shareable, no new-folder button, edit box and
    // file-system folders only: 0x8000 + 0x0200 + 0x0040 + 0x0010 + 0x0001 = 0x8251. All ten ORed
    // together give 0xB25F.
    const Case cases[] = {
        { "none", {}, 0x0000 },
        { "computer", { fdoBrowseForComputer }, 0x1000 },
        { "printer", { fdoBrowseForPrinter }, 0x2000 },
        { "domain", { fdoDontgoBelowDomain }, 0x0002 },
        { "ancestors", { fdoReturnFSAncestors }, 0x0008 },
        { "file-system folders", { fdoReturnOnlyFSDirs }, 0x0001 },
        { "status text", { fdoStatusText }, 0x0004 },
        { "new style", { fdoNewDialogStyle }, 0x0040 },
        { "no new folder", { fdoNoNewFolderButton }, 0x0200 },
        { "edit box", { fdoEditBox }, 0x0010 },
        { "shareable alone", { fdoShareable }, 0x0000 },
        { "shareable without new style", { fdoShareable, fdoReturnOnlyFSDirs, fdoEditBox },
            0x0011 },
        { "defaults", { fdoNewDialogStyle, fdoShareable }, 0x8040 },
        { "system configuration", systemFolderOptions, 0x8251 },
        { "all ten",
            { fdoBrowseForComputer, fdoBrowseForPrinter, fdoDontgoBelowDomain, fdoReturnFSAncestors,
                fdoReturnOnlyFSDirs, fdoStatusText, fdoNewDialogStyle, fdoNoNewFolderButton,
                fdoEditBox, fdoShareable },
            0xB25F },
    };
    for (const Case &c : cases) {
        // SCOPED_TRACE puts the case's name into any failure message, since EXPECT lets the loop
        // run on through every case after one fails.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(browseFlags(c.options), c.flags);
    }
}

// Halves come from integer division, which truncates toward zero: 301/2 is 150 and -3/2 is -1. The
// default rule is the owner's corner plus 20 on each axis; it ignores dialogX and dialogY and is
// not kept on screen. fdpXY only raises negative values to 0. The two centre rules put the
// dialog's centre on the work area's centre or the owner's centre.
TEST(FolderDialogPlacement, dialogPlacement_followsItsRuleWithHalvesTowardZero)
{
    struct Case
    {
        const char *name;
        TDialogPosition position;
        QRect owner, dialog, workArea;
        int dialogX, dialogY;
        QPoint expected;
    };
    const QRect owner(100, 50, 400, 300);
    // An odd width and height, so every centring case shows the truncation of 301/2 and 201/2.
    const QRect dialog(0, 0, 301, 201);
    const QRect work(0, 0, 1920, 1040);
    const Case cases[] = {
        { "default: owner corner + 20", fdpDefault, owner, dialog, work, 7, 9, { 120, 70 } },
        { "default: owner partly off screen", fdpDefault, QRect(-300, -10, 200, 100), dialog, work,
            0, 0, { -280, 10 } },
        { "xy as given", fdpXY, owner, dialog, work, 15, 30, { 15, 30 } },
        { "xy: negative X raised to 0", fdpXY, owner, dialog, work, -5, 30, { 0, 30 } },
        { "xy: negative Y raised to 0", fdpXY, owner, dialog, work, 40, -1, { 40, 0 } },
        // 1920/2 - 301/2 = 960 - 150; 1040/2 - 201/2 = 520 - 100.
        { "screen centre", fdpScreenCenter, owner, dialog, work, 0, 0, { 810, 420 } },
        // A second screen to the right with a task bar on top: 1920 + 640 - 150, 30 + 497 - 100.
        { "screen centre: offset work area", fdpScreenCenter, owner, dialog,
            QRect(1920, 30, 1281, 995), 0, 0, { 2410, 427 } },
        // 100 + 200 - 150, 50 + 150 - 100.
        { "owner centre", fdpParentFormCenter, owner, dialog, work, 0, 0, { 150, 100 } },
        // 10 + 150 - 150, 20 + 50 - 100: the dialog may stick out above its owner.
        { "owner centre: owner smaller than dialog", fdpParentFormCenter, QRect(10, 20, 301, 101),
            dialog, work, 0, 0, { 10, -30 } },
        // Widths of -3 halve to -1, not -2.
        { "owner centre: negative sizes", fdpParentFormCenter, QRect(QPoint(10, 10), QSize(-3, -3)),
            QRect(QPoint(0, 0), QSize(-3, -3)), work, 0, 0, { 10, 10 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dialogPlacement(c.position, c.owner, c.dialog, c.workArea, c.dialogX, c.dialogY),
            c.expected);
    }
}

// A picker built with an owner takes it as its QObject parent. It starts on the process's current
// directory with options { fdoNewDialogStyle, fdoShareable }, the 0x8040 case of the flag table.
TEST(FolderDialogComponent, create_setsDefaultsAndPublishesPropertiesInOrder)
{
    QWidget owner;
    TFolderDialog picker(&owner);
    EXPECT_EQ(picker.parent(), &owner);
    EXPECT_EQ(picker.objectName(), QStringLiteral("FolderDialog"));
    EXPECT_EQ(picker.Directory(), QDir::currentPath());
    EXPECT_TRUE(picker.Options() == (TFolderOptions { fdoNewDialogStyle, fdoShareable }));
    EXPECT_EQ(picker.DialogPosition(), fdpDefault);
    EXPECT_TRUE(picker.Caption().isEmpty());
    EXPECT_TRUE(picker.Title().isEmpty());
    EXPECT_EQ(picker.ImageIndex(), 0);
    EXPECT_EQ(picker.DialogX(), 0);
    EXPECT_EQ(picker.DialogY(), 0);
    EXPECT_EQ(picker.Tag(), 0);

    QStringList names;
    const QMetaObject *meta = picker.metaObject();
    // Reading from propertyOffset lists only the properties this class declares, leaving out
    // QObject's objectName. The list must match in declaration order.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        names << QString::fromLatin1(meta->property(i).name());
    EXPECT_EQ(names,
        QStringList({ QStringLiteral("Tag"), QStringLiteral("Caption"), QStringLiteral("Title"),
            QStringLiteral("Directory"), QStringLiteral("ImageIndex"), QStringLiteral("Options"),
            QStringLiteral("DialogPosition"), QStringLiteral("DialogX"), QStringLiteral("DialogY"),
            QStringLiteral("Version") }));
    // ImageIndex is published, but read-only.
    EXPECT_FALSE(meta->property(meta->indexOfProperty("ImageIndex")).isWritable());
}

// The setter and setProperty both accept a Version, but neither changes what Version reads, not
// even an empty string.
TEST(FolderDialogComponent, version_readsTheSameWhateverIsWritten)
{
    TFolderDialog picker;
    EXPECT_EQ(picker.Version(), QStringLiteral("1.1.4.0"));
    picker.SetVersion(QStringLiteral("9.9.9.9"));
    EXPECT_EQ(picker.Version(), QStringLiteral("1.1.4.0"));
    EXPECT_TRUE(picker.setProperty("Version", QStringLiteral("1.1.4.0")));
    picker.setProperty("Version", QString());
    EXPECT_EQ(picker.property("Version").toString(), QStringLiteral("1.1.4.0"));
}

// A shown owner window and a picker it owns, with the process's current directory in a
// folder of its own.
class FolderDialogExecute : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The current directory belongs to the whole process, so it is saved before being changed
        // and TearDown puts it back for the tests that follow, even after a failure.
        m_previousCurrent = QDir::currentPath();
        m_current = makeDir(QStringLiteral("current"));
        ASSERT_TRUE(QDir::setCurrent(m_current));
        m_owner.setObjectName(QStringLiteral("frmOwner"));
        // A fixed owner geometry gives the placement test a known frame to offset from and centre
        // on.
        m_owner.setGeometry(140, 90, 400, 300);
        m_owner.show();
        m_picker = new TFolderDialog(&m_owner);
    }
    void TearDown() override { QDir::setCurrent(m_previousCurrent); }

    QString m_previousCurrent;
    QString m_current;
    // Members are destroyed in reverse order, so the owner goes first and deletes the picker, its
    // QObject child; m_picker is never deleted on its own.
    QWidget m_owner;
    TFolderDialog *m_picker = nullptr;
};

// A start that names no folder (empty, a regular file or a missing path) opens the dialog on the
// current directory. After Cancel, Directory holds that directory rather than the start value, and
// ImageIndex stays 0.
TEST_F(FolderDialogExecute, directoryNamingNoFolder_opensOnCurrentDirectoryAndKeepsItAfterCancel)
{
    const QString aFile = writeFile(QStringLiteral("notes.txt"), "x");
    const QString missing = file(QStringLiteral("gone"));
    for (const QString &start : { QString(), aFile, missing }) {
        SCOPED_TRACE(start.toStdString());
        m_picker->SetDirectory(start);
        QString openedOn;
        // The callback records the folder the dialog opened on before the empty answer cancels it.
        answerNextFileDialog(
            {}, [&](QFileDialog *dialog) { openedOn = dialog->selectedFiles().value(0); });
        EXPECT_FALSE(m_picker->Execute());
        EXPECT_EQ(openedOn, m_current);
        EXPECT_EQ(m_picker->Directory(), m_current);
        EXPECT_EQ(m_picker->ImageIndex(), 0);
    }
}

TEST_F(FolderDialogExecute, chosenFolder_isReturnedInDirectory)
{
    const QString start = makeDir(QStringLiteral("data"));
    // The chosen folder's name has accented letters and a space, and it must come back unchanged.
    const QString sub = makeDir(QStringLiteral("data/été 2024"));
    m_picker->SetDirectory(start);
    QString openedOn;
    answerNextFileDialog(
        sub, [&](QFileDialog *dialog) { openedOn = dialog->selectedFiles().value(0); });
    EXPECT_TRUE(m_picker->Execute());
    EXPECT_EQ(openedOn, start);
    EXPECT_EQ(m_picker->Directory(), sub);
    EXPECT_EQ(m_picker->Parent(), &m_owner);
}

TEST_F(FolderDialogExecute, confirmingAtOnce_returnsTheStartFolder)
{
    const QString start = makeDir(QStringLiteral("data"));
    // The start is given with a trailing slash, and Directory returns it without the slash when
    // the dialog is accepted at once.
    m_picker->SetDirectory(start + QLatin1Char('/'));
    // onNextModal presses the dialog's accept button as the dialog opened, with no folder chosen,
    // so the result is the folder it started on.
    testsupport::onNextModal([](QWidget *modal) {
        folderstest::pressButton(qobject_cast<QFileDialog *>(modal), QDialogButtonBox::AcceptRole);
    });
    EXPECT_TRUE(m_picker->Execute());
    EXPECT_EQ(m_picker->Directory(), start);
}

// Only ShowDirsOnly, the new-folder button and the edit box vary with the options. In every case
// the dialog is the non-native Qt one in Directory mode, so its child widgets can be found by
// objectName. The old-style case has an edit box but no new-folder button, because
// fdoNewDialogStyle is off.
TEST_F(FolderDialogExecute, options_shapeTheDialog)
{
    struct Case
    {
        const char *name;
        TFolderOptions options;
        bool dirsOnly, newFolderButton, editBox;
    };
    const Case cases[] = {
        { "system configuration", systemFolderOptions, true, false, true },
        { "defaults", { fdoNewDialogStyle, fdoShareable }, false, true, false },
        { "old style has no new-folder button", { fdoEditBox }, false, false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_picker->SetOptions(c.options);
        answerNextFileDialog({}, [&](QFileDialog *dialog) {
            EXPECT_EQ(dialog->objectName(), QStringLiteral("FolderDialog"));
            EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
            EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
            EXPECT_EQ(dialog->testOption(QFileDialog::ShowDirsOnly), c.dirsOnly);
            auto *newFolder = dialog->findChild<QToolButton *>(QStringLiteral("newFolderButton"));
            // An ASSERT inside the callback leaves only the lambda, not the test.
            ASSERT_NE(newFolder, nullptr);
            EXPECT_EQ(newFolder->isVisible(), c.newFolderButton);
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->isVisible(), c.editBox);
        });
        EXPECT_FALSE(m_picker->Execute());
    }
}

TEST_F(FolderDialogExecute, shownDialog_isPlacedByItsRuleWithCaptionAndTitle)
{
    struct Case
    {
        const char *name;
        TDialogPosition position;
        int dialogX, dialogY;
    };
    const Case cases[] = {
        { "default", fdpDefault, 0, 0 },
        { "xy", fdpXY, -5, 30 },
        { "owner centre", fdpParentFormCenter, 0, 0 },
        { "screen centre", fdpScreenCenter, 0, 0 },
    };
    // The same caption and title hold for all four placements, which change only where the dialog
    // is put.
    m_picker->SetCaption(QStringLiteral("Choisir le répertoire"));
    m_picker->SetTitle(QStringLiteral("Répertoire source"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_picker->SetDialogPosition(c.position);
        m_picker->SetDialogX(c.dialogX);
        m_picker->SetDialogY(c.dialogY);
        answerNextFileDialog({}, [&](QFileDialog *dialog) {
            if (platform::compositorPlacesWindows()) {
                // The compositor places it: the program never moves it.
                EXPECT_FALSE(dialog->testAttribute(Qt::WA_Moved));
            } else {
                // Away from a compositor, the frame's top-left must equal dialogPlacement applied
                // to the owner's frame and the screen's available geometry, with the case's X and
                // Y.
                const QRect frame = dialog->frameGeometry();
                const QRect work = dialog->screen()->availableGeometry();
                EXPECT_EQ(frame.topLeft(),
                    dialogPlacement(
                        c.position, m_owner.frameGeometry(), frame, work, c.dialogX, c.dialogY));
            }
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choisir le répertoire"));
            // The title is a label added inside the Qt dialog, and it must sit above the splitter
            // that holds the file views.
            auto *title = dialog->findChild<QLabel *>(QStringLiteral("lblTitle"));
            ASSERT_NE(title, nullptr);
            EXPECT_TRUE(title->isVisible());
            EXPECT_EQ(title->text(), QStringLiteral("Répertoire source"));
            auto *view = dialog->findChild<QWidget *>(QStringLiteral("splitter"));
            ASSERT_NE(view, nullptr);
            EXPECT_LT(
                title->mapTo(dialog, QPoint(0, 0)).y(), view->mapTo(dialog, QPoint(0, 0)).y());
        });
        EXPECT_FALSE(m_picker->Execute());
    }
}

TEST_F(FolderDialogExecute, startFolderFarDownTheList_isScrolledIntoView)
{
    // The names are zero-padded to three digits, so they sort 000 to 299 and the start folder is
    // the last row, below the first screenful.
    for (int i = 0; i < 300; ++i)
        makeDir(QStringLiteral("many/dossier %1").arg(i, 3, 10, QLatin1Char('0')));
    const QString last = file(QStringLiteral("many/dossier 299"));
    m_picker->SetDirectory(last);
    bool inView = false;
    answerNextFileDialog({}, [&](QFileDialog *dialog) {
        auto *view = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
        ASSERT_NE(view, nullptr);
        const auto selectedInView = [view] {
            const QModelIndexList rows = view->selectionModel()->selectedRows();
            return rows.size() == 1
                && view->viewport()->rect().contains(view->visualRect(rows.first()));
        };
        // The rows arrive after the dialog opens. The test first waits until all 300 rows are
        // present, then until exactly one row is selected and its rectangle lies inside the
        // viewport. Each wait is bounded at 5000 ms.
        EXPECT_TRUE(QTest::qWaitFor(
            [view] { return view->model()->rowCount(view->rootIndex()) == 300; }, 5000));
        inView = QTest::qWaitFor(selectedInView, 5000);
    });
    // inView is copied out of the callback so it can be checked after Execute has returned.
    EXPECT_FALSE(m_picker->Execute());
    EXPECT_TRUE(inView);
}

} // namespace
