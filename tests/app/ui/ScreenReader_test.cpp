// The main window and the copy window as a screen reader meets them: over the accessibility
// bus (AT-SPI) of a private session, read with pyatspi as Orca reads it. The program is this
// test program itself, started again on the same X display with Qt's bridge switched on; the
// bus is a private session bus with at-spi-bus-launcher on it, whose accessibility bus starts
// at-spi2-registryd itself. Runs under tests/support/run-x11 only: Qt's bridge to AT-SPI
// belongs to its X11 (and Wayland) platform, not to the offscreen one.
#include "EveryWindow.h"

#include "support/SessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kLauncher = u"/usr/libexec/at-spi-bus-launcher"_s;
const QString kPython = u"/usr/bin/python3"_s;
// The program's part that ScreenReaderTest starts; not a test of its own.
const char *const kServeFilter = "ScreenReaderWindow.DISABLED_servesTheReader";

QString readerScript()
{
    return QStringLiteral(QS_SOURCE_DIR "/atspi_reader.py");
}

// Reads a process's output line by line until one satisfies `wanted` or the deadline passes;
// every line read goes to *seen.
bool waitForLine(QProcess &process, const std::function<bool(const QByteArray &)> &wanted,
    QList<QByteArray> *seen, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            seen->append(line);
            if (wanted(line))
                return true;
        }
        if (process.state() != QProcess::Running && !process.waitForReadyRead(0))
            return false;
        process.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 200)));
    }
    return false;
}

QList<QJsonObject> jsonLines(const QList<QByteArray> &lines)
{
    QList<QJsonObject> objects;
    for (const QByteArray &line : lines) {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            objects.append(document.object());
    }
    return objects;
}

QString joined(const QList<QByteArray> &lines)
{
    QStringList texts;
    for (const QByteArray &line : lines)
        texts.append(QString::fromUtf8(line));
    return texts.join(u'\n');
}

// Stops a process of the test's own, politely first.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

class ScreenReaderTest : public testsupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "Qt's bridge to the accessibility bus needs the X11 platform: run "
                            "under tests/support/run-x11 (the test's x11 variant)";
        if (!QFile::exists(kLauncher))
            GTEST_SKIP() << "at-spi-bus-launcher is missing (Debian package at-spi2-core)";
        if (QProcess::execute(kPython, { u"-c"_s, u"import pyatspi"_s }) != 0)
            GTEST_SKIP() << "pyatspi is missing (Debian packages python3-pyatspi, "
                            "gir1.2-atspi-2.0)";
        if (!testsupport::PrivateSessionBus::daemonInstalled())
            GTEST_SKIP() << "dbus-daemon is missing (Debian package dbus)";
        ASSERT_TRUE(m_bus.start()) << m_bus.error().toStdString();

        // The launcher starts the accessibility bus at once and answers for it on the session
        // bus as org.a11y.Bus, where Qt's bridge and libatspi ask for its address.
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_bus.address());
        m_launcher.setProcessEnvironment(m_environment);
        m_launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_launcher.start(kLauncher, { u"--launch-immediately"_s });
        ASSERT_TRUE(m_launcher.waitForStarted(5000)) << m_launcher.errorString().toStdString();
        QDBusConnection session
            = QDBusConnection::connectToBus(m_bus.address(), u"quillsift-screen-reader"_s);
        const bool launched = QTest::qWaitFor(
            [&session] {
                return session.interface()->isServiceRegistered(u"org.a11y.Bus"_s).value();
            },
            10000);
        QDBusConnection::disconnectFromBus(u"quillsift-screen-reader"_s);
        ASSERT_TRUE(launched) << "at-spi-bus-launcher did not take org.a11y.Bus";
    }

    void TearDown() override
    {
        stop(m_program);
        stop(m_launcher);
        TempDirTest::TearDown();
    }

    // This program again, showing the main window, Qt's bridge on; true once it is up.
    bool startProgram()
    {
        QProcessEnvironment environment = m_environment;
        environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        // The test main points the session bus nowhere; the program takes this one back.
        environment.insert(u"QS_SCREEN_READER_SESSION_BUS"_s, m_bus.address());
        m_program.setProcessEnvironment(environment);
        m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program.start(QCoreApplication::applicationFilePath(),
            { u"--gtest_also_run_disabled_tests"_s,
                u"--gtest_filter="_s + QString::fromLatin1(kServeFilter) });
        QList<QByteArray> seen;
        const bool ready = m_program.waitForStarted(5000)
            && waitForLine(
                m_program, [](const QByteArray &line) { return line == "ready"; }, &seen, 30000);
        if (!ready)
            ADD_FAILURE() << "the program never showed its window:\n" << joined(seen).toStdString();
        return ready;
    }

    void startReader(QProcess &reader, const QStringList &arguments)
    {
        reader.setProcessEnvironment(m_environment);
        reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        reader.start(kPython, QStringList { readerScript() } + arguments);
        ASSERT_TRUE(reader.waitForStarted(5000)) << reader.errorString().toStdString();
    }

    QString programPid() const { return QString::number(m_program.processId()); }

    testsupport::PrivateSessionBus m_bus;
    QProcessEnvironment m_environment;
    QProcess m_launcher;
    QProcess m_program;
};

TEST_F(ScreenReaderTest, mainWindow_overTheBus_everyControlNamed_copyTellsItsErrorAndItsEnd)
{
    ASSERT_TRUE(startProgram());

    // The main window's tree, every object with its role and name.
    QProcess tree;
    startReader(tree, { u"tree"_s, programPid() });
    ASSERT_TRUE(tree.waitForFinished(30000)) << "the reader did not finish";
    const QList<QByteArray> treeLines = tree.readAllStandardOutput().split('\n');
    ASSERT_EQ(tree.exitCode(), 0) << joined(treeLines).toStdString();
    const QList<QJsonObject> objects = jsonLines(treeLines);
    QStringList unnamed;
    QMultiMap<QString, QString> named; // role -> name
    for (const QJsonObject &object : objects) {
        const QString role = object.value(u"role"_s).toString();
        const QString name = object.value(u"name"_s).toString();
        named.insert(role, name);
        if (object.value(u"focusable"_s).toBool() && object.value(u"showing"_s).toBool()
            && name.trimmed().isEmpty())
            unnamed.append(role);
    }
    EXPECT_TRUE(unnamed.isEmpty())
        << "focusable objects without a name: " << unnamed.join(u", "_s).toStdString() << "\n"
        << joined(treeLines).toStdString();
    // The window itself, below the application: a plain widget window is a "filler" to Qt.
    const auto window = std::find_if(objects.cbegin(), objects.cend(),
        [](const QJsonObject &o) { return o.value(u"depth"_s).toInt() == 1; });
    ASSERT_NE(window, objects.cend()) << joined(treeLines).toStdString();
    EXPECT_EQ(window->value(u"name"_s).toString().toStdString(), "Quill Sift");
    const std::pair<const char *, QString> expected[] = {
        { "text", u"Filtres"_s },
        { "combo box", u"Répertoire source"_s },
        { "combo box", u"Répertoire de destination"_s },
        { "text", u"Chemin du répertoire source"_s },
        { "text", u"Chemin du répertoire de destination"_s },
        { "push button", u"Modifier la liste des répertoires source"_s },
        { "push button", u"Choisir le répertoire de destination"_s },
        { "push button", u"Copie des fichiers"_s },
        { "push button", u"Remise à zéro"_s },
        { "push button", u"A propos de..."_s },
    };
    for (const auto &[role, name] : expected) {
        EXPECT_TRUE(named.contains(QString::fromLatin1(role), name))
            << role << " \"" << name.toStdString() << "\" is not on the bus";
    }

    // A copy whose one file fails: its "Erreur" line and its end reach the reader as events.
    QProcess listener;
    startReader(listener, { u"listen"_s, programPid(), u"30"_s, u"Copie terminée."_s });
    QList<QByteArray> heard;
    ASSERT_TRUE(waitForLine(
        listener, [](const QByteArray &line) { return line == "listening"; }, &heard, 30000))
        << joined(heard).toStdString();
    m_program.write("copy\n");
    ASSERT_TRUE(m_program.waitForBytesWritten(5000));
    ASSERT_TRUE(listener.waitForFinished(40000)) << "the reader did not finish";
    heard += listener.readAllStandardOutput().split('\n');
    QStringList notifications;
    for (const QJsonObject &event : jsonLines(heard)) {
        if (event.value(u"role"_s).toString() == u"notification"_s)
            notifications.append(event.value(u"name"_s).toString());
    }
    const auto toldWith = [&notifications](const QString &start) {
        return std::any_of(notifications.cbegin(), notifications.cend(),
            [&start](const QString &name) { return name.startsWith(start); });
    };
    EXPECT_TRUE(toldWith(u"Erreur: "_s)) << joined(heard).toStdString();
    const auto toldEnd = std::any_of(notifications.cbegin(), notifications.cend(),
        [](const QString &name) { return name.contains(u"Copie terminée. Copiés : 0"_s); });
    EXPECT_TRUE(toldEnd) << joined(heard).toStdString();

    m_program.write("quit\n");
    m_program.waitForBytesWritten(5000);
    EXPECT_TRUE(m_program.waitForFinished(20000));
    EXPECT_EQ(m_program.exitCode(), 0);
}

// The program that ScreenReaderTest reads: the main window in the extended layout, and on the
// line "copy" from stdin a copy whose one file fails; "quit" closes everything.
class ScreenReaderWindow : public uitest::ProgramWindowTest
{
};

TEST_F(ScreenReaderWindow, DISABLED_servesTheReader)
{
    // Before the first window, which starts Qt's bridge on the session bus.
    const QByteArray session = qgetenv("QS_SCREEN_READER_SESSION_BUS");
    ASSERT_FALSE(session.isEmpty()) << "started by ScreenReaderTest only";
    qputenv("DBUS_SESSION_BUS_ADDRESS", session);
    makeDir(u"source"_s);
    makeDir(u"destination"_s);
    writeFile(u"source/rapport.txt"_s, "x");
    makeDir(u"destination/rapport.txt"_s); // a folder where the copy goes: "Erreur"

    uitest::openMainWindow(true, path(), [this](QWidget *) {
        QEventLoop loop;
        bool quitting = false;
        bool copying = false;
        QFile input;
        ASSERT_TRUE(input.open(STDIN_FILENO, QIODevice::ReadOnly));
        QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
        const QStringList filters { u"*.txt"_s };
        QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
            const QByteArray line = input.readLine().trimmed();
            if (line.isEmpty() || line == "quit") {
                notifier.setEnabled(false);
                quitting = true;
                if (QWidget *modal = QApplication::activeModalWidget())
                    uitest::clickNamed(modal, u"bbtClose"_s);
                if (!copying)
                    loop.quit();
            } else if (line == "copy" && !copying) {
                copying = true;
                // The end message is answered; the copy window stays until "quit".
                testsupport::onNextModal(
                    [](QWidget *) { testsupport::answerNextModal(u"OK"_s, nullptr, 30000); });
                tyConfig config;
                config.WithTimestamp = false;
                RunCopy(path() + u"/source"_s, path() + u"/destination"_s, filters, config);
                copying = false;
                if (quitting)
                    loop.quit();
            }
        });
        std::printf("ready\n");
        std::fflush(stdout);
        loop.exec();
    });
}

} // namespace
