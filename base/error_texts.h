// System errors as the user reads them: Japanese texts of our own for the common errno values, the
// number for the rest. Never strerror's English, whatever the locale.
#pragma once

#include <string>

namespace kv {

// UTF-8 text for an errno value, e.g. "アクセスが拒否されました" for EACCES; "エラー 123" for the rest.
std::string SystemErrorText(int error);

}  // namespace kv
