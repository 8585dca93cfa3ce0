// The browser's detail list model: one row per file of the list, and the label edit and drag that
// the view carries out.

#include "browser/zel_main_view.h"

#include "base/file_helpers.h"
#include "base/file_kinds.h"
#include "base/res_text.h"
#include "browser/file_list.h"
#include "ui/data_source.h"
#include "ui/message_box.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMimeData>

// ---- report model ----

int CZelReportModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children. columnCount follows
    // the same rule.
    return parent.isValid() ? 0 : count_;
}

int CZelReportModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

Qt::ItemFlags CZelReportModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Only the name column can be edited, which matches the test in setData.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren | Qt::ItemIsDragEnabled |
           (index.column() == 0 ? Qt::ItemIsEditable : Qt::NoItemFlags);
}

QVariant CZelReportModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    // The order must follow the columns of data(): name, size, type and time.
    static const unsigned kIds[4] = {6154, 6155, 6153, 6152};
    if (role == Qt::DisplayRole && section >= 0 && section < 4)
        return kv::ResText(kIds[section]);
    // The size heading is aligned right like the cells below it. The flags are converted to int so
    // that the variant holds a plain number.
    if (role == Qt::TextAlignmentRole)
        return int((section == 1 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

QVariant CZelReportModel::data(const QModelIndex& index, int role) const {
    const int row = index.row();
    // The model's count and the live file list can differ until SetCount is called again, so a row
    // must lie inside both before an item is read.
    if (!index.isValid() || row < 0 || row >= count_ || row >= GetFileItemCount())
        return {};
    if (role == Qt::EditRole && index.column() == 0)
        return QString::fromStdString(GetFileItemName(row));
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case 0:
                return QString::fromStdString(GetFileItemName(row));
            case 1:
                return QString::fromStdString(kv::FormatFileSize(GetFileItem(row, false)->GetPath()));
            case 2:
                return view_.GetTypeName(row);
            case 3:
                return CZelMainView::FormatFileTime(GetFileItemTime(row));
        }
    } else if (role == Qt::TextAlignmentRole) {
        return int((index.column() == 1 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    } else if (role == Qt::DecorationRole && index.column() == 0) {
        const std::string path = GetFileItem(row, false)->GetPath();
        // An icon of the current theme comes first; the provider, shared by all rows, answers when
        // the theme has none.
        const QIcon themed = QIcon::fromTheme(QString::fromStdString(kv::GetShellIconName(path)));
        if (!themed.isNull())
            return themed;
        static QFileIconProvider provider;
        return provider.icon(QFileInfo(QString::fromStdString(path)));
    }
    return {};
}

void CZelReportModel::SetCount(int count) {
    // The reset makes attached views drop their selection and stored indexes, so rows of the old
    // list cannot be used against the new one.
    beginResetModel();
    count_ = count;
    endResetModel();
}

void CZelReportModel::RedrawRow(int row) {
    if (row >= 0 && row < count_)
        emit dataChanged(index(row, 0), index(row, 3));
}

// Leaves the renaming to the view's RenameItem and accepts the edit only on a result of 1. On
// failure it returns false, so the old name stays, and shows the error text if there is one.
bool CZelReportModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != 0)
        return false;
    if (view_.RenameItem(index.row(), value.toString()) == 1) {
        RedrawRow(index.row());
        return true;
    }
    if (!view_.ViewErrorText().isEmpty())
        ShowMessageText(view_.ViewErrorText());
    return false;
}

QStringList CZelReportModel::mimeTypes() const {
    return {kv::ClipboardFormatMimeType(kv::GetClipboardFormatIds().PathList)};
}

// The view's selection takes precedence, and the indexes serve only when it yields no paths. The
// caller owns the returned data.
QMimeData* CZelReportModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<std::string> paths;
    if (!view_.GetSelectionPaths(paths) && indexes.isEmpty())
        return nullptr;
    if (paths.empty())
        for (const QModelIndex& i : indexes)
            if (i.column() == 0 && i.row() < GetFileItemCount())
                paths.push_back(GetFileItem(i.row(), false)->GetPath());
    auto* data = new CFileDataSource;
    data->CacheFileList(paths, kv::GetClipboardFormatIds().PathList);
    return data;
}

Qt::DropActions CZelReportModel::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}
