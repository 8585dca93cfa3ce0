#pragma once

// The string table's texts as the windows take them.

#include <QString>

#include "resources/string_table.h"

namespace kv {

// The text of string id; empty when the table has no such string.
inline QString ResText(unsigned id) {
    return QString::fromStdString(LoadResString(id));
}

}  // namespace kv
