/*
 * Maps an errno value to a fixed text by a plain switch; it looks only at its argument, so callers
 * have to save errno before another call changes it.
 */
#include "base/error_texts.h"

#include <cerrno>

namespace kv {

std::string SystemErrorText(int error) {
    switch (error) {
    case ENOSPC: return "ディスクに空きがありません";
    case EACCES: return "アクセスが拒否されました";
    case EPERM: return "この操作は許可されていません";
    case EROFS: return "読み取り専用のファイルシステムです";
    case ENOENT: return "ファイルまたはフォルダが見つかりません";
    case EEXIST: return "同じ名前のファイルがすでにあります";
    case ENAMETOOLONG: return "ファイル名が長すぎます";
    case EIO: return "入出力エラーが発生しました";
    case EXDEV: return "別のドライブへは移動できません";
    case EBUSY: return "ファイルは使用中です";
    case ENOTDIR: return "フォルダではありません";
    case EISDIR: return "フォルダです";
    case ENOTEMPTY: return "フォルダが空ではありません";
    case EDQUOT: return "ディスクの割り当てを超えました";
    // Zero has no case of its own and gives "エラー 0".
    default: return "エラー " + std::to_string(error);
    }
}

}  // namespace kv
