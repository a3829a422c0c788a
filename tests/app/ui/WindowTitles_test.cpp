// Every window's title as the window manager shows it (on X11, read back from the server):
// exactly the window's own caption, with nothing appended by Qt or anyone else.
#include "EveryWindow.h"

#include "support/WindowTitle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

using namespace Qt::Literals::StringLiterals;

namespace {

// Clicks the first visible button whose text matches exactly, mnemonic ampersand included, so
// "&Non" does not match "Non". A hidden button with the same text is skipped.
void clickText(QWidget *window, const QString &text)
{
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->text() == text && button->isVisible()) {
            button->click();
            return;
        }
    }
    // With no such button the window is closed anyway, so a modal loop the test opened still ends
    // and the test reports the failure instead of hanging.
    ADD_FAILURE() << "no button " << text.toStdString() << " in "
                  << window->objectName().toStdString();
    window->close();
}

// Finds the button by object name, whatever its text or visibility. If it is missing, the window
// is closed for the same reason as in clickText.
void clickNamed(QWidget *window, const QString &name)
{
    if (auto *button = window->findChild<QAbstractButton *>(name)) {
        button->click();
        return;
    }
    ADD_FAILURE() << "no button " << name.toStdString() << " in "
                  << window->objectName().toStdString();
    window->close();
}

using Look = std::function<void(QWidget *)>;

// One window: how the program opens it, and the title it must show. An empty title stands for
// the window's own caption, whatever it is, which must reach the desktop unchanged.
struct TitleCase
{
    // Used as the test's suffix in its name, so it must be unique and hold only letters, digits
    // and underscores.
    const char *name;
    QString title;
    // Opens the window in the test's folder, runs look on it while it is open, closes it.
    std::function<void(const QString &folder, const Look &look)> open;
};

// Google Test calls this to print a parameter in failure messages; without it the struct would be
// dumped as raw bytes.
void PrintTo(const TitleCase &window, std::ostream *out)
{
    *out << window.name;
}

// Looks at the next modal window, then answers it with answer.
void onNextModalLook(const Look &look, std::function<void(QWidget *)> answer)
{
    // Both lambdas are captured by value because the handler runs later, inside the modal loop,
    // after this call has returned.
    testsupport::onNextModal([look, answer](QWidget *modal) {
        look(modal);
        answer(modal);
    });
}

// The copy window once its run has ended and its end message has been answered.
void openCopyWindow(const QString &folder, const Look &look)
{
    // The copy needs a real source holding a file that matches "*.txt", so that the run reaches
    // its end message.
    QDir().mkpath(folder + u"/source"_s);
    QDir().mkpath(folder + u"/destination"_s);
    testsupport::writeBytes(folder + u"/source/rapport.txt"_s, "contenu");
    uitest::runCopyToEnd(
        folder + u"/source"_s, folder + u"/destination"_s, { u"*.txt"_s }, tyConfig(), look);
}

// Each entry both opens its window and closes it again, so that every case returns to the test
// body. A case whose window never appears leaves `looked` false.
const TitleCase titleCases[] = {
    { "mainWindow", u"Quill Sift"_s,
        [](const QString &, const Look &look) {
            TfrmMain window;
            window.show();
            look(&window);
        } },
    { "confirmation", u"Confirmer"_s,
        [](const QString &, const Look &look) {
            // The answer is set up before the call, because platform::confirm blocks in its modal
            // loop until the handler clicks a button.
            onNextModalLook(look, [](QWidget *box) { clickText(box, u"&Non"_s); });
            platform::confirm(nullptr, u"Voulez-vous le supprimer de la liste des répertoires ?"_s);
        } },
    { "information", u"Informations"_s,
        [](const QString &, const Look &look) {
            onNextModalLook(look, [](QWidget *box) { clickText(box, u"OK"_s); });
            platform::inform(nullptr, u"La copie des fichiers est terminée."_s);
        } },
    { "copyWindow", u"Copie des fichiers"_s, openCopyWindow },
    { "folderListEditor", u"Répertoires"_s,
        [](const QString &folder, const Look &look) {
            onNextModalLook(look, [](QWidget *editor) { clickNamed(editor, u"bbtCancel"_s); });
            FolderList list;
            list.entries = { folder };
            EditeListeRepertoires(list, u"Liste ordonnée des chemins source"_s, nullptr);
        } },
    { "options", u"Options"_s,
        [](const QString &folder, const Look &look) {
            onNextModalLook(look, [](QWidget *dialog) { clickNamed(dialog, u"bbtCancel"_s); });
            tyConfig config;
            EditeConfig(config, folder + u"/config/Orvane/quillSift/Options.ini"_s, nullptr);
        } },
    { "aboutBox", u"About"_s,
        [](const QString &, const Look &look) {
            onNextModalLook(look, [](QWidget *box) { clickNamed(box, u"BitBtn1"_s); });
            ShowAboutBox(nullptr);
        } },
    { "folderPicker", u"Sélectionnez le répertoire à copier"_s,
        [](const QString &folder, const Look &look) {
            // The picker is closed rather than answered, so Execute returns without a chosen
            // folder.
            onNextModalLook(look, [](QWidget *dialog) { dialog->close(); });
            TFolderDialog picker(nullptr);
            picker.SetOptions(systemFolderOptions);
            picker.SetCaption(u"Sélectionnez le répertoire à copier"_s);
            picker.SetDirectory(folder);
            picker.Execute();
        } },
    { "errorDialog", QString(),
        [](const QString &, const Look &look) {
            onNextModalLook(look, [](QWidget *box) { clickText(box, u"Continue"_s); });
            bugreport::reportError(u"Impossible de créer le répertoire"_s);
        } },
    { "bugReport", u"Bug report"_s,
        [](const QString &, const Look &look) {
            // Two dialogs in turn: the error box is answered by opening the report, and the report
            // is the window looked at. Its close button raises one more modal, answered with
            // "Continue" before the click that starts it.
            testsupport::onNextModal([look](QWidget *box) {
                onNextModalLook(look, [](QWidget *report) {
                    testsupport::answerNextModal(u"Continue"_s);
                    clickNamed(report, u"bbtClose"_s);
                });
                clickText(box, u"Show bug report"_s);
            });
            bugreport::reportError(u"Impossible de créer le répertoire"_s);
        } },
};

class WindowTitlesTest : public uitest::ProgramWindowTest,
                         public ::testing::WithParamInterface<TitleCase>
{
protected:
    void SetUp() override
    {
        ProgramWindowTest::SetUp();
        // Errors left over from an earlier case would otherwise fail the last check of this one.
        testsupport::reportedErrors().clear();
    }
};

TEST_P(WindowTitlesTest, window_showsExactlyItsOwnCaption)
{
    const TitleCase &window = GetParam();
    // Stays false if open returned without the look callback running, which the ASSERT below turns
    // into a clear failure.
    bool looked = false;
    QString caption;
    QString shown;
    window.open(path(), [&](QWidget *opened) {
        looked = true;
        caption = opened->windowTitle();
        // Read while the window is still open, since the shown title is queried from the window
        // system for a live window.
        shown = testsupport::shownTitle(opened);
    });
    ASSERT_TRUE(looked) << "the window never opened";
    // For example, the errorDialog case has an empty title, so expected becomes its own caption.
    // The caption check then always passes, and only the shown title can differ.
    const QString expected = window.title.isEmpty() ? caption : window.title;
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_EQ(caption.toStdString(), expected.toStdString());
    EXPECT_EQ(shown.toStdString(), expected.toStdString());
    EXPECT_TRUE(testsupport::reportedErrors().isEmpty())
        << testsupport::reportedErrors().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, WindowTitlesTest, ::testing::ValuesIn(titleCases),
    [](const ::testing::TestParamInfo<TitleCase> &param) { return std::string(param.param.name); });

} // namespace
