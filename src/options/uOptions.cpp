/*
 * Builds and runs the options dialog that edits a tyConfig. EditeConfig creates a TfrmOptions,
 * loads the config into it with fillFrom, shows it modally, and copies the controls back into the
 * config only when OK was chosen. The constructor lays the controls out once and fixes the window
 * at that size. Both shortcut buttons share one handler, which tells them apart by their "tag"
 * property. A double-click on the empty part of the button bar reveals a hidden button that shows
 * the configuration file in the file manager.
 */
#include "options/uOptions.h"

#include "options/DesktopEntry.h"
#include "options/FileManager.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/SpecialFolders.h"
#include "platform/gui/Accessible.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Icons.h"
#include "platform/gui/Placement.h"
#include "platform/gui/Reported.h"
#include "platform/gui/WholeText.h"
#include "platform/gui/WindowKeys.h"
#include "settings/uLibFolders.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Name of the dynamic property carried by the two shortcut buttons (1 for the desktop, 2 for the
// applications menu); bbtCreateShortcutClick reads it back to choose the target folder.
const char *const kTag = "tag";

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

QCheckBox *makeCheckBox(QWidget *parent, const char *name, const QString &caption)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

// A picture-only button still says what it does to the mouse and to a screen reader.
QPushButton *makeIconButton(
    QWidget *parent, const char *name, const QIcon &icon, const QString &hint)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(icon);
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    button->setAutoDefault(false);
    return button;
}

} // namespace

// FFichConfig keeps the configuration path for bbtRepConfigClick; the constructor only builds the
// controls and leaves their values to fillFrom.
TfrmOptions::TfrmOptions(const QString &fichConfig, QWidget *parent)
    : QDialog(parent)
    , FFichConfig(fichConfig)
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Options"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

    chkDontReplace = makeCheckBox(
        this, "chkDontReplace", QStringLiteral("Ne pas remplacer les fichiers lors de la copie"));

    rgAdaptFilter = new QGroupBox(QStringLiteral("Adaptation du filtre"), this);
    rgAdaptFilter->setObjectName(QStringLiteral("rgAdaptFilter"));
    // The group is a child of the group box, so it is deleted with it. Its ids 0 to 3 are the
    // AdaptatFiltre values, so checkedId gives the config value directly, or -1 when nothing is
    // checked.
    rgAdaptFilterItems = new QButtonGroup(rgAdaptFilter);
    rgAdaptFilterItems->setExclusive(true);
    auto *choices = new QVBoxLayout(rgAdaptFilter);
    const QString captions[] = { QStringLiteral("FILTRE"), QStringLiteral("* + FILTRE"),
        QStringLiteral("FILTRE + *.*"), QStringLiteral("* + FILTRE + *.*") };
    // The captions are formulas, which a screen reader would spell out sign by sign; the
    // examples end without a full stop, which would read as part of the pattern.
    const QString words[]
        = { QStringLiteral("Filtre tel que saisi"), QStringLiteral("Étoile devant le filtre"),
              QStringLiteral("Étoile point étoile après le filtre"),
              QStringLiteral("Étoile devant le filtre et étoile point étoile après") };
    const QString examples[] = { QStringLiteral("rapport reste rapport"),
        QStringLiteral("rapport devient *rapport"), QStringLiteral("rapport devient rapport*.*"),
        QStringLiteral("rapport devient *rapport*.*") };
    // The index i is both the button's id in the group and the index into the three parallel
    // arrays, so the arrays must stay in the same order.
    for (int i = 0; i < 4; ++i) {
        auto *choice = new QRadioButton(captions[i], rgAdaptFilter);
        choice->setObjectName(QStringLiteral("rgAdaptFilterItem%1").arg(i));
        platform::describeForScreenReader(
            choice, words[i], QStringLiteral("Par exemple, ") + examples[i]);
        rgAdaptFilterItems->addButton(choice, i);
        choices->addWidget(choice);
    }
    platform::oneTabStop(rgAdaptFilterItems);

    chkWithTimestamp = makeCheckBox(
        this, "chkWithTimestamp", QStringLiteral("Ajout d'un timestamp dans le log"));
    chkExtendedView = makeCheckBox(
        this, "chkExtendedView", QStringLiteral("Méthode de sélection des répertoires étendue"));

    lblLogFile = new QLabel(QStringLiteral("Fichier log"), this);
    lblLogFile->setObjectName(QStringLiteral("lblLogFile"));
    ledtLogFile = new QLineEdit(this);
    ledtLogFile->setObjectName(QStringLiteral("ledtLogFile"));
    platform::keepOneLine(ledtLogFile);
    platform::showWholeTextWhenCut(ledtLogFile);
    // Room for a usual path to be read whole.
    ledtLogFile->setMinimumWidth(320);
    lblLogFile->setBuddy(ledtLogFile);
    bbtLogFile = makeIconButton(this, "bbtLogFile",
        platform::themeIcon("document-new", QStyle::SP_FileIcon),
        QStringLiteral("Fichier log par défaut, dans le dossier Documents"));

    bbtCreateShortcutDesktop = makeButton(
        this, "bbtCreateShortcutDesktop", QStringLiteral("Créer un raccourci sur le bureau"));
    // Tags 1 and 2 select the desktop or the applications menu in bbtCreateShortcutClick; any
    // other value makes that handler return without doing anything.
    bbtCreateShortcutDesktop->setProperty(kTag, 1);
    bbtCreateShortcutDesktop->setAutoDefault(false);
    bbtCreateShortcutStartMenu = makeButton(this, "bbtCreateShortcutStartMenu",
        QStringLiteral("Créer un raccourci dans le menu démarrer"));
    bbtCreateShortcutStartMenu->setProperty(kTag, 2);
    bbtCreateShortcutStartMenu->setAutoDefault(false);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    bbtRepConfig = makeIconButton(Panel1, "bbtRepConfig",
        platform::themeIcon("folder-open", QStyle::SP_DirOpenIcon),
        QStringLiteral("Afficher le fichier de configuration"));
    // With ClickFocus, bbtRepConfig stays out of the Tab chain even once it is shown; it is also
    // absent from the tabOrder list below.
    bbtRepConfig->setFocusPolicy(Qt::ClickFocus);
    bbtRepConfig->setVisible(false);
    bbtOk = makeButton(Panel1, "bbtOk", QStringLiteral("OK"));
    bbtCancel = makeButton(Panel1, "bbtCancel", QStringLiteral("Annuler"));
    bbtCancel->setAutoDefault(false);

    auto *logFileRow = new QHBoxLayout;
    logFileRow->addWidget(ledtLogFile, 1);
    logFileRow->addWidget(bbtLogFile);

    auto *bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(bbtRepConfig);
    bar->addStretch(1);
    bar->addWidget(bbtOk);
    bar->addSpacing(6);
    bar->addWidget(bbtCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(chkDontReplace);
    layout->addWidget(rgAdaptFilter);
    layout->addWidget(chkWithTimestamp);
    layout->addWidget(chkExtendedView);
    layout->addSpacing(4);
    layout->addWidget(lblLogFile);
    layout->addLayout(logFileRow);
    layout->addSpacing(4);
    layout->addWidget(bbtCreateShortcutDesktop);
    layout->addWidget(bbtCreateShortcutStartMenu);
    layout->addSpacing(4);
    layout->addWidget(Panel1);

    QWidget *tabOrder[] = { chkDontReplace, rgAdaptFilterItems->button(0),
        rgAdaptFilterItems->button(1), rgAdaptFilterItems->button(2), rgAdaptFilterItems->button(3),
        chkWithTimestamp, chkExtendedView, ledtLogFile, bbtLogFile, bbtCreateShortcutDesktop,
        bbtCreateShortcutStartMenu, bbtOk, bbtCancel };
    // Links each widget to the one after it: starting at 1 pairs i-1 with i, giving 12 links for
    // the 13 widgets.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(bbtOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbtCancel, &QPushButton::clicked, this, &QDialog::reject);
    platform::installWindowKeys(this, bbtOk, bbtCancel);
    connect(bbtLogFile, &QPushButton::clicked, this, &TfrmOptions::bbtLogFileClick);
    connect(bbtRepConfig, &QPushButton::clicked, this, &TfrmOptions::bbtRepConfigClick);
    // The lambda captures its own button, so the shared handler learns which of the two was
    // clicked.
    for (QPushButton *button : { bbtCreateShortcutDesktop, bbtCreateShortcutStartMenu })
        platform::connectReported(button, &QPushButton::clicked, this,
            [this, button] { bbtCreateShortcutClick(button); });
    // Panel1's events pass through eventFilter before Panel1 sees them; that is how a double-click
    // on its empty area is caught.
    Panel1->installEventFilter(this);

    // Not resizable: the size the controls need, with bbtRepConfig hidden.
    setFixedSize(sizeHint());
}

void TfrmOptions::fillFrom(const tyConfig &config)
{
    chkDontReplace->setChecked(config.DontReplace);
    // Values below -1 become -1 (no choice) and values above 3 become 3, so button(choice) is
    // never asked for an id that does not exist. For example, 7 checks the last choice and -5
    // clears the group.
    const int choice = std::clamp(config.AdaptatFiltre, -1, 3);
    if (choice >= 0) {
        rgAdaptFilterItems->button(choice)->setChecked(true);
    } else if (QAbstractButton *checked = rgAdaptFilterItems->checkedButton()) {
        // An exclusive group refuses to clear its last choice.
        rgAdaptFilterItems->setExclusive(false);
        checked->setChecked(false);
        rgAdaptFilterItems->setExclusive(true);
    }
    chkWithTimestamp->setChecked(config.WithTimestamp);
    chkExtendedView->setChecked(config.ExtendedView);
    ledtLogFile->setText(config.LogFile);
}

// Gives 0 to 3 for the checked choice, or -1 when none is checked; EditeConfig stores this as
// AdaptatFiltre.
int TfrmOptions::adaptFilterIndex() const
{
    return rgAdaptFilterItems->checkedId();
}

void TfrmOptions::bbtLogFileClick()
{
    // The default log path is the executable's file name with a .log extension, in the user's
    // documents folder; the trailing delimiter makes the folder and the name join correctly.
    const QString name = platform::changeFileExt(
        platform::extractFileName(platform::executablePath()), QStringLiteral(".log"));
    const QString folder
        = platform::includeTrailingDelimiter(SpecialFolderPath(platform::CSIDL_PERSONAL));
    ledtLogFile->setText(folder + name);
}

void TfrmOptions::bbtRepConfigClick()
{
    options::showFileInFileManager(FFichConfig);
}

void TfrmOptions::Panel1DblClick()
{
    bbtRepConfig->setVisible(true);
}

bool TfrmOptions::eventFilter(QObject *watched, QEvent *event)
{
    // The buttons take their own clicks, so what reaches Panel1 hit its empty area.
    if (watched == Panel1 && event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        Panel1DblClick();
        // Returning true stops the double-click here; every other event goes on to the base class
        // filter.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmOptions::bbtCreateShortcutClick(QObject *Sender)
{
    QString folder;
    // The target folder depends only on the sender's tag, and an untagged sender returns at the
    // default case.
    switch (Sender->property(kTag).toInt()) {
    case 1:
        folder = SpecialFolderPath(platform::CSIDL_DESKTOP);
        break;
    case 2:
        folder = SpecialFolderPath(platform::CSIDL_PROGRAMS);
        // Without the applications folder the launcher would land in the current
        // directory, where no menu shows it.
        if (!folder.isEmpty())
            folder += QStringLiteral("Orvane/Toolshelf/");
        break;
    default:
        return;
    }

    // An empty folder, or one that neither exists nor can be created, ends the click with an
    // AppError before any file is written.
    if (folder.isEmpty()
        || (!platform::directoryExists(folder) && !platform::forceDirectories(folder)))
        throw AppError(QStringLiteral("Impossible de créer le répertoire"));

    // The folder is joined directly to the file name, so it must end with a delimiter, as the
    // appended applications subpath does.
    const QString shortcut = folder + QStringLiteral("Quill Sift.desktop");
    // An existing launcher is overwritten only after the user confirms; declining returns with no
    // message.
    if (platform::fileExists(shortcut)
        && !platform::confirm(this,
            QStringLiteral("Le raccourci \"%1\" existe déjà.\n"
                           "Voulez-vous le mettre à jour ?")
                .arg(shortcut)))
        return;

    // The old launcher is replaced in one step, so a failed write leaves it as it was.
    options::CreateShortcut(platform::executablePath(), shortcut);
    platform::inform(this, QStringLiteral("Raccourci créé."));
}

bool EditeConfig(tyConfig &config, const QString &fichConfig, QWidget *parent)
{
    // Held by a guard that notices if the parent takes the dialog down with it.
    QPointer<TfrmOptions> frmOptions = new TfrmOptions(fichConfig, parent);
    // fillFrom must run before exec so that the controls show the current config when the dialog
    // opens.
    frmOptions->fillFrom(config);
    platform::centreOnOwner(frmOptions);
    const int result = frmOptions->exec();
    // During exec's nested event loop the parent may delete the dialog. The QPointer then reads
    // null, and the dialog must not be touched.
    if (!frmOptions)
        return false;
    // From here on, the unique_ptr deletes the dialog on every return path, whether the dialog was
    // accepted or not.
    const std::unique_ptr<TfrmOptions> owned(frmOptions.data());
    if (result != QDialog::Accepted)
        return false;

    // The new ExtendedView value is held aside because the old one is still needed for the
    // comparison below; it is stored only afterwards.
    const bool extendedView = owned->chkExtendedView->isChecked();
    config.DontReplace = owned->chkDontReplace->isChecked();
    // This is -1 when no choice is checked, which happens if fillFrom cleared the group and the
    // user picked nothing.
    config.AdaptatFiltre = owned->adaptFilterIndex();
    config.WithTimestamp = owned->chkWithTimestamp->isChecked();
    config.LogFile = owned->ledtLogFile->text();
    // The restart notice appears only when the setting actually changed, and the new value is
    // saved either way.
    if (extendedView != config.ExtendedView)
        platform::inform(parent,
            QStringLiteral("Veuillez redémarrer le programme pour que le "
                           "paramètre \"Méthode de sélection des "
                           "répertoires étendue\" soit pris en compte."));
    config.ExtendedView = extendedView;
    return true;
}
