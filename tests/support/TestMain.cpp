// The main of every test program: a real Qt application under the offscreen platform (or the
// one QT_QPA_PLATFORM names, xcb under support/run-x11), with the user's folders pointed at a
// private temporary folder so that no test touches them.
//
// A test that cannot run for want of a tool or service calls GTEST_SKIP() with the reason. The
// program then exits QS_TEST_SKIP_RETURN_CODE (ctest's SKIP_RETURN_CODE, set by qs_add_test)
// when nothing failed, so that ctest lists it as skipped, never as passed. Under CI, where
// scripts/install-deps has installed everything, a skip is a failure.
//
// With QS_TEST_NO_WARNINGS=1 (the wayland runs) every warning that Qt or the program writes
// fails the test it came in, or the program when it came outside a test: there the platform
// tells, by a warning and nothing else, that the program asked it for what the compositor
// does itself (placing, raising, activating a window).
#include "support/Fixtures.h"

#include "platform/gui/Application.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

QtMessageHandler previousHandler = nullptr;
QMutex warningsMutex;
QStringList warningsOutsideTests;

bool isWarning(QtMsgType type)
{
    return type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
}

void failOnWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Still written out, as without the handler.
    if (previousHandler)
        previousHandler(type, context, message);
    if (!isWarning(type))
        return;
    const QString text = (context.category && qstrcmp(context.category, "default") != 0
                                 ? QString::fromLatin1(context.category) + QStringLiteral(": ")
                                 : QString())
        + message;
    const QCoreApplication *app = QCoreApplication::instance();
    const bool onMainThread = app && QThread::currentThread() == app->thread();
    if (onMainThread && ::testing::UnitTest::GetInstance()->current_test_info()) {
        ADD_FAILURE() << "warning on stderr: " << text.toStdString();
        return;
    }
    const QMutexLocker lock(&warningsMutex);
    warningsOutsideTests.append(text);
}

// The warnings that came outside any test: a failure of the whole program.
int reportWarningsOutsideTests()
{
    const QMutexLocker lock(&warningsMutex);
    for (const QString &text : std::as_const(warningsOutsideTests))
        std::fprintf(stderr, "warning on stderr outside a test: %s\n", qPrintable(text));
    return warningsOutsideTests.isEmpty() ? 0 : 1;
}

bool underCi()
{
    const QByteArray ci = qgetenv("CI").trimmed().toLower();
    return !ci.isEmpty() && ci != "0" && ci != "false" && ci != "no";
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/quillsift-test-XXXXXX"));
    if (!home.isValid())
        return 2;
    const QString root = home.path();
    for (const char *sub : { "/home", "/home/.config", "/home/.local/share", "/tmp" })
        QDir().mkpath(root + QString::fromLatin1(sub));
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/home/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/home/.local/share")));
    qputenv("TMPDIR", QFile::encodeName(root + QStringLiteral("/tmp")));
    qunsetenv("XDG_DESKTOP_DIR");
    qunsetenv("XDG_DOCUMENTS_DIR");
    // No session bus: not the user's, and not one that libdbus would start for the X display
    // (its "autolaunch" when the address is unset). Tests that need a bus start their own.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
        "unix:path=" + QFile::encodeName(root + QStringLiteral("/no-session-bus")));

    const bool noWarnings = qEnvironmentVariable("QS_TEST_NO_WARNINGS") == QLatin1String("1");
    if (noWarnings)
        previousHandler = qInstallMessageHandler(failOnWarnings);

    int status = 0;
    {
        platform::Application app(argc, argv);
        app.setApplicationName(QStringLiteral("Quill Sift"));
        testsupport::installErrorRecorder();
        status = RUN_ALL_TESTS();
    }
    // What the platform said while the application ended counts too.
    if (noWarnings && reportWarningsOutsideTests() != 0 && status == 0)
        status = 1;
    const int skipped = ::testing::UnitTest::GetInstance()->skipped_test_count();
    if (status != 0 || skipped == 0)
        return status;
    if (underCi()) {
        std::fprintf(stderr,
            "%d test(s) skipped, listed above: under CI (CI=%s) a skip is a failure, for CI "
            "installs every tool and service the tests need (scripts/packages.txt)\n",
            skipped, qgetenv("CI").constData());
        return 1;
    }
    return QS_TEST_SKIP_RETURN_CODE;
}
