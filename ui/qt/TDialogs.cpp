// The window's dialogs as Qt shows them: file-open, folder picker and error box.
#include "TDialogs.h"

#include "UBrowseFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QUrl>

std::string TQtDialogs::OpenFile(const std::string& startPath) {
    QFileDialog dialog(parent_);
    SetUpOpenDialog(dialog, QString::fromStdString(startPath));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? std::string() : QFileInfo(chosen.first()).absoluteFilePath().toStdString();
}

std::string TQtDialogs::BrowseFolder(const std::string& title, const std::string& startFolder,
                                     bool mayCreateNewFolder) {
    return BrowseForFolder(QString::fromStdString(title), QString::fromStdString(startFolder), mayCreateNewFolder,
                           parent_)
        .toStdString();
}

void TQtDialogs::OpenUrl(const std::string& url) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void TQtDialogs::ShowError(const std::string& captionText, const std::string& message) {
    const QString caption = QString::fromStdString(captionText);
    QMessageBox box(QMessageBox::Critical, caption, QString::fromStdString(message), QMessageBox::Ok, parent_);
    // Messages carry paths, which must not be read as markup.
    box.setTextFormat(Qt::PlainText);
    // Qt sizes the box by its text and leaves too little for the caption; a strut in its layout widens it.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(ErrorBoxWidthForCaption(caption), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box.exec();
}

QStringList OpenDialogFilters() {
    // Qt takes the patterns from the last parentheses and, with the details hidden, shows the rest.
    return {QStringLiteral("Webpage  (*.htm, *.html) (*.htm *.html)"), QStringLiteral("All files (*.*) (*)")};
}

QStringList OpenDialogFilterNames() {
    return {QStringLiteral("Webpage  (*.htm, *.html)"), QStringLiteral("All files (*.*)")};
}

void SetUpOpenDialog(QFileDialog& dialog, const QString& startPath) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    const QStringList filters = OpenDialogFilters();
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.first());
    // Qt's own dialog squeezes the blanks of a shown name; put the names back as they are written.
    if (auto* shownFilters = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        const QStringList names = OpenDialogFilterNames();
        for (int i = 0; i < shownFilters->count() && i < names.size(); ++i)
            shownFilters->setItemText(i, names.at(i));
    }
    const QFileInfo start(startPath);
    if (startPath.isEmpty() || start.isDir()) {
        dialog.setDirectory(startPath);
    } else {
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    }
}

int ErrorBoxWidthForCaption(const QString& caption) {
    // Title bars use a bold font of about the application font's size; their icon and buttons take some
    // 24 pixels each, and the frame a few more.
    constexpr int titleBarItems = 4;
    constexpr int titleBarItemWidth = 24;
    constexpr int frameAndGaps = 24;
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    return QFontMetrics(titleFont).horizontalAdvance(caption) + titleBarItems * titleBarItemWidth + frameAndGaps;
}
