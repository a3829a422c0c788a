/*
 * A modal editor for an ordered list of folder paths. The list box holds the entries, and the line
 * edit holds a candidate path. Buttons replace, add, delete or move the selected entry, load or
 * save the list as a text file, or pick a folder through TFolderDialog. EditeListeRepertoires
 * fills the window with SetList, selects the first entry, runs the window and copies the rows back
 * only when it is accepted. Every change the code makes to the list box runs under UpdateGuard,
 * which keeps the selection signal from calling lbxFoldersClick midway; each action then calls
 * lbxFoldersClick once itself, and that call sets the buttons from the final selection.
 */
#include "folders/uEditeListeRepertoires.h"

#include "folders/FolderDialog.h"
#include "platform/Paths.h"
#include "platform/gui/Accessible.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Icons.h"
#include "platform/gui/Placement.h"
#include "platform/gui/Reported.h"
#include "platform/gui/WholeText.h"
#include "platform/gui/WindowKeys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The values stored in the "tag" property of the five action buttons; bbtActionClick reads them
// back and runAction switches on them.
enum ActionTag {
    tagReplace = 1,
    tagAdd = 2,
    tagDelete = 3,
    tagUp = 4,
    tagDown = 5,
};

// Counts the program's own changes to the list box for as long as it lives.
class UpdateGuard
{
public:
    explicit UpdateGuard(int &counter)
        : m_counter(counter)
    {
        // Guards nest: SelectIndex called inside runAction raises the count to 2, and the
        // selection handler acts again only when both have ended and the count is back to 0.
        ++m_counter;
    }
    ~UpdateGuard() { --m_counter; }
    // A copy would lower the counter a second time on destruction, so copying is refused.
    UpdateGuard(const UpdateGuard &) = delete;
    UpdateGuard &operator=(const UpdateGuard &) = delete;

private:
    int &m_counter;
};

// The style hint and fixed pitch let Qt fall back to another monospace font where Courier New is
// missing.
QFont fixedPitchFont()
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

QPushButton *makeButton(
    QWidget *parent, const char *objectName, const QString &caption, const QIcon &icon)
{
    auto *button = new QPushButton(icon, caption, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    return button;
}

// A button that shows only its picture: its words go to the tooltip and to assistive tools.
QPushButton *makeImageButton(
    QWidget *parent, const char *objectName, const QString &words, const QIcon &icon)
{
    // An empty caption leaves only the icon on the button face.
    QPushButton *button = makeButton(parent, objectName, QString(), icon);
    button->setToolTip(words);
    button->setAccessibleName(words);
    return button;
}

// The platform's own file dialogs are not used, so that the dialog behaves the same on every
// desktop.
void prepareFileDialog(QFileDialog &dialog, QFileDialog::AcceptMode mode)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    // AnyFile returns a name whether or not the file exists, so the save dialog can name a new
    // file.
    dialog.setFileMode(QFileDialog::AnyFile);
    // The save dialog asks nothing before writing over an existing file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
}

// Returns an empty text on cancel or when nothing was chosen; both callers then do nothing.
QString chosenFile(QFileDialog &dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

} // namespace

TfrmEditeListeRepertoires::TfrmEditeListeRepertoires(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmEditeListeRepertoires"));
    setWindowTitle(QStringLiteral("Répertoires"));
    setSizeGripEnabled(true);

    pnlTitre = new QLabel(this);
    pnlTitre->setObjectName(QStringLiteral("pnlTitre"));
    pnlTitre->setTextFormat(Qt::PlainText);
    pnlTitre->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    lbxFolders = new platform::ListBox(this);
    lbxFolders->setObjectName(QStringLiteral("lbxFolders"));
    lbxFolders->setFont(fixedPitchFont());
    lbxFolders->setSelectionMode(QAbstractItemView::SingleSelection);
    lbxFolders->setSortingEnabled(false);
    // Every row is one line of the same font: the list need not measure each of them, which
    // keeps a list of many thousand folders quick to open.
    lbxFolders->setUniformItemSizes(true);
    // The title above the list is its label, which assistive tools show as such.
    pnlTitre->setBuddy(lbxFolders);

    edtFolder = new QLineEdit(this);
    edtFolder->setObjectName(QStringLiteral("edtFolder"));
    edtFolder->setFont(fixedPitchFont());
    platform::keepOneLine(edtFolder);
    platform::showWholeTextWhenCut(edtFolder);
    platform::describeForScreenReader(edtFolder, QStringLiteral("Chemin du répertoire"),
        QStringLiteral("Le texte que Remplacer met à la place du répertoire sélectionné et "
                       "qu'Ajouter ajoute à la fin de la liste."));

    bbtReplace = makeButton(this, "bbtReplace", QStringLiteral("Remplacer"),
        platform::themeIcon("edit-find-replace", QStyle::SP_BrowserReload));
    bbtAdd = makeButton(this, "bbtAdd", QStringLiteral("Ajouter"),
        platform::themeIcon("list-add", QStyle::SP_FileDialogNewFolder));
    bbtDelete = makeButton(this, "bbtDelete", QStringLiteral("Supprimer"),
        platform::themeIcon("list-remove", QStyle::SP_TrashIcon));
    bbtUp = makeImageButton(this, "bbtUp", QStringLiteral("Monter le répertoire sélectionné"),
        platform::themeIcon("go-up", QStyle::SP_ArrowUp));
    bbtDown
        = makeImageButton(this, "bbtDown", QStringLiteral("Descendre le répertoire sélectionné"),
            platform::themeIcon("go-down", QStyle::SP_ArrowDown));
    bbtFolder = makeImageButton(this, "bbtFolder", QStringLiteral("Choisir un répertoire"),
        platform::themeIcon("folder-open", QStyle::SP_DirOpenIcon));
    bbtOpen = makeImageButton(this, "bbtOpen",
        QStringLiteral("Charger la liste depuis un fichier texte"),
        platform::themeIcon("document-open", QStyle::SP_DialogOpenButton));
    bbtSave = makeImageButton(this, "bbtSave",
        QStringLiteral("Enregistrer la liste dans un fichier texte"),
        platform::themeIcon("document-save", QStyle::SP_DialogSaveButton));
    bbtOk = makeButton(this, "bbtOk", QStringLiteral("OK"),
        platform::themeIcon("dialog-ok", QStyle::SP_DialogOkButton));
    bbtCancel = makeButton(this, "bbtCancel", QStringLiteral("Annuler"),
        platform::themeIcon("dialog-cancel", QStyle::SP_DialogCancelButton));

    // These tags are the only link between a button and its case in runAction.
    bbtReplace->setProperty("tag", int(tagReplace));
    bbtAdd->setProperty("tag", int(tagAdd));
    bbtDelete->setProperty("tag", int(tagDelete));
    bbtUp->setProperty("tag", int(tagUp));
    bbtDown->setProperty("tag", int(tagDown));

    // The picker is a child of this window and is destroyed with it; X and Y matter only to the
    // fdpXY placement rule.
    FolderDialog = new TFolderDialog(this);
    FolderDialog->setObjectName(QStringLiteral("FolderDialog"));
    FolderDialog->SetOptions(systemFolderOptions);
    FolderDialog->SetDialogX(0);
    FolderDialog->SetDialogY(0);

    // The list takes all the space the other controls leave; the up, down and folder
    // buttons stand in a narrow column at its right, near its bottom.
    auto *sideColumn = new QVBoxLayout;
    sideColumn->addStretch(1);
    sideColumn->addWidget(bbtUp);
    sideColumn->addWidget(bbtDown);
    sideColumn->addWidget(bbtFolder);

    auto *actionRow = new QHBoxLayout;
    actionRow->addWidget(bbtReplace);
    actionRow->addWidget(bbtAdd);
    actionRow->addWidget(bbtDelete);
    actionRow->addStretch(1);

    auto *bottomBar = new QHBoxLayout;
    bottomBar->addWidget(bbtOpen);
    bottomBar->addWidget(bbtSave);
    bottomBar->addStretch(1);
    bottomBar->addWidget(bbtOk);
    bottomBar->addWidget(bbtCancel);

    auto *grid = new QGridLayout(this);
    grid->addWidget(pnlTitre, 0, 0, 1, 2);
    grid->addWidget(lbxFolders, 1, 0);
    grid->addLayout(sideColumn, 1, 1);
    grid->addWidget(edtFolder, 2, 0);
    grid->addLayout(actionRow, 3, 0);
    grid->addLayout(bottomBar, 4, 0, 1, 2);
    // Row 1 and column 0 take all the extra height and width, so resizing grows the list alone.
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);

    // The tab order follows the layout's reading order: list, edit, actions, side buttons, then
    // the bottom bar.
    setTabOrder(lbxFolders, edtFolder);
    setTabOrder(edtFolder, bbtReplace);
    setTabOrder(bbtReplace, bbtAdd);
    setTabOrder(bbtAdd, bbtDelete);
    setTabOrder(bbtDelete, bbtUp);
    setTabOrder(bbtUp, bbtDown);
    setTabOrder(bbtDown, bbtFolder);
    setTabOrder(bbtFolder, bbtOpen);
    setTabOrder(bbtOpen, bbtSave);
    setTabOrder(bbtSave, bbtOk);
    setTabOrder(bbtOk, bbtCancel);

    resize(480, 360);

    connect(lbxFolders, &QListWidget::itemSelectionChanged, this, [this] {
        // Changes made under UpdateGuard are skipped here; the code that made them refreshes the
        // buttons itself.
        if (FUpdating == 0)
            lbxFoldersClick();
    });
    // The filter refreshes the buttons after each key released in the list (see eventFilter).
    lbxFolders->installEventFilter(this);
    connect(edtFolder, &QLineEdit::textChanged, this, &TfrmEditeListeRepertoires::edtFolderChange);
    for (QPushButton *button : { bbtReplace, bbtAdd, bbtDelete, bbtUp, bbtDown })
        connect(button, &QPushButton::clicked, this, &TfrmEditeListeRepertoires::bbtActionClick);
    connect(bbtFolder, &QPushButton::clicked, this, &TfrmEditeListeRepertoires::bbtFolderClick);
    platform::connectReported(bbtOpen, &QPushButton::clicked, this, [this] { bbtOpenClick(); });
    platform::connectReported(bbtSave, &QPushButton::clicked, this, [this] { bbtSaveClick(); });
    connect(bbtOk, &QPushButton::clicked, this, &TfrmEditeListeRepertoires::bbtOkClick);
    connect(bbtCancel, &QPushButton::clicked, this, &QDialog::reject);
    platform::installWindowKeys(this, bbtOk, bbtCancel);
}

// No row is current or selected afterwards, so SelectedIndex returns -1 until a caller selects
// one. The encoding is kept for List and for saving.
void TfrmEditeListeRepertoires::SetList(const FolderList &list)
{
    UpdateGuard guard(FUpdating);
    lbxFolders->clear();
    lbxFolders->addItems(list.entries);
    lbxFolders->setCurrentRow(-1);
    lbxFolders->clearSelection();
    FEncoding = list.encoding;
}

// The rows in their shown order, with the encoding last read or written.
FolderList TfrmEditeListeRepertoires::List() const
{
    FolderList list;
    list.entries.reserve(lbxFolders->count());
    for (int row = 0; row < lbxFolders->count(); ++row)
        list.entries.append(lbxFolders->item(row)->text());
    list.encoding = FEncoding;
    return list;
}

int TfrmEditeListeRepertoires::SelectedIndex() const
{
    const QList<QListWidgetItem *> selected = lbxFolders->selectedItems();
    // Based on the selected items, not the current row, so a current row without selection still
    // gives -1.
    return selected.isEmpty() ? -1 : lbxFolders->row(selected.first());
}

void TfrmEditeListeRepertoires::SelectIndex(int index)
{
    UpdateGuard guard(FUpdating);
    // An index out of range clears the selection; deleting row 0 reaches this with -1 and leaves
    // nothing selected.
    if (index >= 0 && index < lbxFolders->count()) {
        lbxFolders->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    } else {
        lbxFolders->clearSelection();
        lbxFolders->setCurrentRow(-1);
    }
}

void TfrmEditeListeRepertoires::putEditText(const QString &text)
{
    // Putting in the text already there is no change and runs no rule.
    if (edtFolder->text() != text)
        edtFolder->setText(text);
}

void TfrmEditeListeRepertoires::lbxFoldersClick()
{
    const int selected = SelectedIndex();
    // When the text changes, edtFolderChange runs, and in a non-empty list with nothing selected
    // it selects row 0. When the edit already holds that text, nothing runs and nothing is
    // selected.
    putEditText(selected >= 0 ? lbxFolders->item(selected)->text() : QString());
    // The edit rule may just have selected the first entry.
    const int index = SelectedIndex();
    bbtDelete->setEnabled(index >= 0);
    // Replace and Add start disabled after a selection, whatever edtFolderChange just set, until
    // the user edits the text.
    bbtReplace->setEnabled(false);
    bbtAdd->setEnabled(false);
    bbtUp->setEnabled(index >= 1);
    // With 3 entries and row 2 selected: Delete and Up are on; Down is off, since 2 <= 1 fails.
    bbtDown->setEnabled(index >= 0 && index <= lbxFolders->count() - 2);
}

void TfrmEditeListeRepertoires::edtFolderChange()
{
    const QString trimmed = platform::trimText(edtFolder->text());
    // In an empty list only Add can act, and only on a text that is not blank.
    if (lbxFolders->count() == 0) {
        bbtReplace->setEnabled(false);
        bbtAdd->setEnabled(!trimmed.isEmpty());
        bbtDelete->setEnabled(false);
        return;
    }
    // Selecting row 0 here is under SelectIndex's guard, so lbxFoldersClick does not run.
    if (SelectedIndex() < 0)
        SelectIndex(0);
    const QString current = lbxFolders->item(SelectedIndex())->text();
    // Replace compares case-sensitively with the selected entry, while Add looks for a match
    // ignoring case in every row. With entry "C:/Data" and edit "c:/data ", the trimmed text
    // differs, so Replace is on, but it is found, so Add stays off.
    const bool differs = trimmed != current;
    bool found = false;
    for (int row = 0; row < lbxFolders->count() && !found; ++row)
        found = lbxFolders->item(row)->text().compare(trimmed, Qt::CaseInsensitive) == 0;
    bbtReplace->setEnabled(differs);
    bbtAdd->setEnabled(differs && !found);
}

void TfrmEditeListeRepertoires::bbtActionClick()
{
    // sender() is the clicked action button, and its tag picks the case.
    if (QObject *button = sender())
        runAction(button->property("tag").toInt());
}

void TfrmEditeListeRepertoires::runAction(int tag)
{
    // The index and count are taken before any change; Down relies on the count from before the
    // swap.
    const int index = SelectedIndex();
    const QString text = edtFolder->text();
    const int count = lbxFolders->count();
    {
        // The braces end the guard before lbxFoldersClick, which then refreshes the edit and
        // buttons once for the final selection.
        UpdateGuard guard(FUpdating);
        // Only the texts swap; the items stay in place, so the selection follows by index.
        const auto swapEntries = [this](int a, int b) {
            const QString first = lbxFolders->item(a)->text();
            lbxFolders->item(a)->setText(lbxFolders->item(b)->text());
            lbxFolders->item(b)->setText(first);
        };
        switch (tag) {
        case tagReplace:
            if (index >= 0)
                lbxFolders->item(index)->setText(text);
            break;
        case tagAdd:
            // The edit's text is appended as typed, and the new last row is selected.
            lbxFolders->addItem(text);
            SelectIndex(lbxFolders->count() - 1);
            break;
        case tagDelete:
            if (index >= 0) {
                // takeItem hands the item back to the caller, so it is deleted here. The row above
                // is then selected: deleting row 3 selects row 2.
                delete lbxFolders->takeItem(index);
                SelectIndex(index - 1);
            }
            break;
        case tagUp:
            if (index >= 1) {
                swapEntries(index, index - 1);
                SelectIndex(index - 1);
            }
            break;
        case tagDown:
            if (index >= 0 && index + 1 < count) {
                swapEntries(index, index + 1);
                SelectIndex(index + 1);
            }
            break;
        default:
            // An unknown tag changes nothing and skips the refresh.
            return;
        }
    }
    lbxFoldersClick();
}

void TfrmEditeListeRepertoires::bbtFolderClick()
{
    // TFolderDialog::Execute falls back to the current directory when this folder does not exist.
    FolderDialog->SetDirectory(platform::trimText(edtFolder->text()));
    const bool chosen = FolderDialog->Execute();
    if (chosen)
        putEditText(FolderDialog->Directory());
    // Called directly because a cancelled dialog, or a chosen folder equal to the text, emits no
    // textChanged.
    edtFolderChange();
    // A folder just picked is meant to join the list: Enter adds it.
    if (chosen && bbtAdd->isEnabled())
        bbtAdd->setFocus(Qt::OtherFocusReason);
}

bool TfrmEditeListeRepertoires::isListed(const QString &trimmed) const
{
    // As Ajouter sees it (letter case aside), and an entry kept with blanks around it counts.
    for (int row = 0; row < lbxFolders->count(); ++row) {
        if (platform::trimText(lbxFolders->item(row)->text()).compare(trimmed, Qt::CaseInsensitive)
            == 0)
            return true;
    }
    return false;
}

void TfrmEditeListeRepertoires::bbtOkClick()
{
    // A folder typed or picked without Ajouter is easily taken for one in the list.
    const QString pending = platform::trimText(edtFolder->text());
    // The question is asked only for a non-blank text that no row holds, ignoring case and blanks.
    // The window is accepted whether or not the answer is yes.
    if (!pending.isEmpty() && !isListed(pending)
        && platform::confirm(this,
            QStringLiteral("Le répertoire \"") + pending
                + QStringLiteral("\" n'a pas été ajouté à la liste. Voulez-vous l'ajouter ?"))) {
        UpdateGuard guard(FUpdating);
        // The added row is not selected; the guard keeps the selection handler from running as the
        // window closes.
        lbxFolders->addItem(pending);
    }
    accept();
}

void TfrmEditeListeRepertoires::bbtOpenClick()
{
    QFileDialog dialog(this, QStringLiteral("Ouvrir"));
    dialog.setObjectName(QStringLiteral("dlgOpen"));
    prepareFileDialog(dialog, QFileDialog::AcceptOpen);
    const QString path = chosenFile(dialog);
    if (path.isEmpty())
        return;
    // Read first: a file that cannot be read leaves the list as it was.
    SetList(readFolderListFile(path));
    // SetList left nothing selected; this call clears the edit and sets the buttons, and the edit
    // rule may select row 0.
    lbxFoldersClick();
}

void TfrmEditeListeRepertoires::bbtSaveClick()
{
    QFileDialog dialog(this, QStringLiteral("Enregistrer sous"));
    dialog.setObjectName(QStringLiteral("dlgSave"));
    prepareFileDialog(dialog, QFileDialog::AcceptSave);
    const QString path = chosenFile(dialog);
    if (path.isEmpty())
        return;
    // A list that the code page cannot hold is written as UTF-8, and goes on as UTF-8.
    FEncoding = writeFolderListFile(path, List());
}

bool TfrmEditeListeRepertoires::eventFilter(QObject *watched, QEvent *event)
{
    // Auto-repeated releases are skipped, so holding an arrow key refreshes once, when the key is
    // let go.
    if (watched == lbxFolders && event->type() == QEvent::KeyRelease
        && !static_cast<QKeyEvent *>(event)->isAutoRepeat())
        lbxFoldersClick();
    // The event is always passed on and never consumed here.
    return QDialog::eventFilter(watched, event);
}

bool EditeListeRepertoires(FolderList &list, const QString &title, QWidget *parent)
{
    TfrmEditeListeRepertoires frm(parent);
    frm.SetList(list);
    // The first refresh, with nothing selected, empties the edit and sets the buttons before the
    // window shows.
    frm.lbxFoldersClick();
    if (!title.isEmpty())
        frm.pnlTitre->setText(title);
    else
        frm.pnlTitre->hide();
    // Qt names no list view after its label: the title is its name too.
    frm.lbxFolders->setAccessibleName(
        title.isEmpty() ? QStringLiteral("Liste des répertoires") : title);
    // Selecting row 0 under the guard runs no handler, so the second refresh puts its text in the
    // edit and sets the buttons for it.
    if (frm.lbxFolders->count() > 0)
        frm.SelectIndex(0);
    frm.lbxFoldersClick();
    platform::centreOnOwner(&frm);
    const int result = frm.exec();
    // After a question the editor and the message box close at once, and a window manager may
    // then activate no window at all: the owner takes the keyboard back itself. A Wayland
    // compositor gives it back and lets no program take it.
    if (parent && !platform::compositorPlacesWindows())
        parent->window()->activateWindow();
    // A cancelled window leaves the caller's list and its encoding untouched.
    if (result != QDialog::Accepted)
        return false;
    list = frm.List();
    return true;
}
