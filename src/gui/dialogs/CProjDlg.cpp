/*
 * Asks for a new project's name, folder and description. The shown path is always the base folder
 * plus the trimmed name and a separator, rebuilt on each name edit and after Browse changes the
 * base. accept checks the name, refuses a folder that already holds a .kelproj file, and creates
 * the folder chain. It then stores the results and remembers the base folder in CAppContext as the
 * starting place for next time.
 */
#include "dialogs/CProjDlg.h"

#include "common/LocalizerAdapters.h"
#include "common/MessageBoxes.h"
#include "common/QtText.h"
#include "dialogs/DialogSupport.h"
#include "i18n/PieLocalizer.h"
#include "project/PathHelpers.h"
#include "settings/CAppContext.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace kel {

namespace {

std::string DocumentsFolder() {
    // Falls back to the home folder when the platform reports no documents folder.
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        docs = QDir::homePath();
    return FromQ(QDir::toNativeSeparators(docs));
}

bool EndsWithSeparator(const std::string& path) {
    // Accepts '/' as well as PathSeparator's character, so paths with either kind of separator are
    // recognised.
    return !path.empty() && (path.back() == '/' || path.back() == PathSeparator());
}

// The folder with its last separator removed, but a root ("/", "C:\") kept whole.
std::string WithoutTrailingSeparator(std::string folder) {
    // A drive root such as "C:\" is three characters with a colon second; "D:\Work\" becomes
    // "D:\Work", while "/" is too short to change.
    const bool driveRoot = folder.size() == 3 && folder[1] == ':';
    if (folder.size() > 1 && !driveRoot && EndsWithSeparator(folder))
        folder.pop_back();
    return folder;
}

} // namespace

CProjDlg::CProjDlg(CAppContext& context, const PieLang::PieLocalizer& localizer, QWidget* parent)
    : QDialog(parent), m_context(context), m_localizer(localizer) {
    setObjectName("ProjDlg");
    setWindowIcon(AppIcon());

    auto label = [this](int id) {
        auto* l = new QLabel(this);
        SetCtrlId(l, id);
        return l;
    };
    QLabel* nameLabel = label(kIdNameLabel);
    QLabel* pathLabel = label(kIdPathLabel);
    QLabel* descriptionLabel = label(kIdDescriptionLabel);
    m_nameEdit = new QLineEdit(this);
    SetCtrlId(m_nameEdit, kIdName);
    m_nameEdit->setMaxLength(kMaxText);
    // The place is shown, never typed: Browse changes it.
    m_pathEdit = new QLineEdit(this);
    SetCtrlId(m_pathEdit, kIdPath);
    m_pathEdit->setReadOnly(true);
    // Read-only and skipped by Tab; painting its background in the window colour makes it look
    // like text rather than a field.
    m_pathEdit->setFocusPolicy(Qt::NoFocus);
    QPalette pal = m_pathEdit->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Window));
    m_pathEdit->setPalette(pal);
    m_browse = new QPushButton(this);
    SetCtrlId(m_browse, kIdBrowse);
    // Browse never becomes the default button, so Enter keeps reaching OK.
    m_browse->setAutoDefault(false);
    m_descriptionEdit = new QPlainTextEdit(this);
    SetCtrlId(m_descriptionEdit, kIdDescription);
    m_descriptionEdit->setTabChangesFocus(true);
    // Four text lines plus 12 pixels of frame and margin.
    m_descriptionEdit->setFixedHeight(m_descriptionEdit->fontMetrics().lineSpacing() * 4 + 12);
    nameLabel->setBuddy(m_nameEdit);
    descriptionLabel->setBuddy(m_descriptionEdit);

    auto* grid = new QGridLayout;
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(m_nameEdit, 0, 1);
    grid->addWidget(pathLabel, 1, 0);
    grid->addWidget(m_pathEdit, 1, 1);
    grid->addWidget(m_browse, 1, 2);
    grid->addWidget(descriptionLabel, 2, 0, Qt::AlignTop);
    grid->addWidget(m_descriptionEdit, 2, 1);
    grid->setColumnStretch(1, 1);

    auto* buttons = MakeOkCancelButtons(this, kIdOk, kIdCancel);
    QWidget* ok = FindControl(this, kIdOk);
    QWidget* cancel = FindControl(this, kIdCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    setMinimumWidth(560);
    // The tab chain skips the read-only path: name, Browse, description, OK, Cancel.
    setTabOrder(m_nameEdit, m_browse);
    setTabOrder(m_browse, m_descriptionEdit);
    setTabOrder(m_descriptionEdit, ok);
    setTabOrder(ok, cancel);

    connect(buttons, &QDialogButtonBox::accepted, this, &CProjDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_browse, &QPushButton::clicked, this, &CProjDlg::OnBrowse);
    connect(m_nameEdit, &QLineEdit::textChanged, this, &CProjDlg::OnNameChanged);
    // The description keeps to the same limit as the name.
    connect(m_descriptionEdit, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_descriptionEdit->toPlainText();
        if (text.size() <= kMaxText)
            return;
        // Blocks the signal so setPlainText does not call this handler again; pasting kMaxText + 5
        // characters keeps the first kMaxText and puts the cursor at the end.
        QSignalBlocker block(m_descriptionEdit);
        m_descriptionEdit->setPlainText(text.left(kMaxText));
        m_descriptionEdit->moveCursor(QTextCursor::End);
    });

    std::string base = m_context.GetRecentProjPath();
    // Trimmed so DirectoryExists is asked about the folder itself; a missing or unset recent
    // folder falls back to Documents.
    base = WithoutTrailingSeparator(base);
    if (base.empty() || !DirectoryExists(base))
        base = DocumentsFolder();
    // The trailing separator lets OnNameChanged append the name directly.
    m_baseFolder = SetTrailingBackslash(base);
    m_pathEdit->setText(ToQ(m_baseFolder));
    // Puts the cursor at the end so a long path shows its tail.
    m_pathEdit->setCursorPosition(m_pathEdit->text().size());

    ApplyDialogTexts(localizer, this, "ProjDlg");
    m_nameEdit->setFocus();
}

bool CProjDlg::IsValidProjectName(const QString& name) {
    static const QString kForbidden = QStringLiteral("\"*/:<>?\\|");
    // A leading dot or any of the listed characters makes the name invalid, for example "a:b"; an
    // empty name passes here and is caught in accept.
    if (name.startsWith('.'))
        return false;
    for (QChar c : name)
        if (kForbidden.contains(c))
            return false;
    return true;
}

void CProjDlg::OnNameChanged() {
    const QString name = m_nameEdit->text().trimmed();
    const QString base = ToQ(m_baseFolder);
    // For example base "C:\Proj\" and name " Pump " give "C:\Proj\Pump\"; an empty name shows the
    // base alone.
    m_pathEdit->setText(name.isEmpty() ? base : base + name + QDir::separator());
    m_pathEdit->setCursorPosition(m_pathEdit->text().size());
}

void CProjDlg::OnBrowse() {
    const QString chosen = MessageBoxes::Instance().ChooseFolder(
        this, QString(), ToQ(WithoutTrailingSeparator(m_baseFolder)));
    // An empty result leaves the base folder unchanged.
    if (chosen.isEmpty())
        return;
    m_baseFolder = SetTrailingBackslash(FromQ(QDir::toNativeSeparators(chosen)));
    OnNameChanged();
}

void CProjDlg::Refuse(const char* key, QWidget* focus, bool selectName) {
    // Every refusal uses the question icon with a single OK button.
    MessageBoxes::Instance().Show(this, MessageBoxes::Icon::Question, MessageCaption(),
                                  ToQ(m_localizer.GetTipString(key)), QMessageBox::Ok);
    focus->setFocus();
    if (selectName)
        m_nameEdit->selectAll();
}

void CProjDlg::accept() {
    const QString name = m_nameEdit->text().trimmed();
    // The project folder comes from the shown path, which OnNameChanged keeps as base plus name.
    QString path = m_pathEdit->text().trimmed();
    // Taken before the checks, so it is stored even when the dialog stays open.
    m_description = FromQ(m_descriptionEdit->toPlainText());
    if (name.isEmpty())
        return Refuse("proj-name-empty", m_nameEdit, true);
    if (!IsValidProjectName(name))
        return Refuse("proj-name-invalid", m_nameEdit, true);
    if (path.isEmpty())
        return Refuse("proj-path-empty", m_browse, false);
    const std::string folder = FromQ(path);
    // Asks FileExists about the pattern *.kelproj inside the folder; a match refuses the folder.
    if (FileExists(SetTrailingBackslash(folder) + "*.kelproj"))
        return Refuse("proj-is-exists", m_browse, false);
    // The folder is created here, before the dialog closes; if creation fails, the dialog stays
    // open.
    if (!CreateFolderChain(folder))
        return Refuse("proj-dir-createfailed", m_browse, false);
    m_name = FromQ(name);
    m_path = WithoutTrailingSeparator(folder);
    // The base folder is remembered, not the project's own folder, so the next dialog starts
    // beside this project.
    m_context.SetRecentProjPath(m_baseFolder);
    QDialog::accept();
}

} // namespace kel
